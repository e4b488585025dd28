# Installs the crontab and the systemd units of examples/ so that they work where this install
# put ghfeed. The copies in examples/ name the package's /usr/bin/ghfeed; here the unit's
# ExecStart= names BINDIR/ghfeed and the crontab's PATH starts with BINDIR when it lacks it.
# Run at install time (install(SCRIPT)), so that `cmake --install --prefix DIR` is honoured too;
# the caller sets GHFEED_EXAMPLES_SOURCE, GHFEED_EXAMPLES_WORK, GHFEED_BINDIR and GHFEED_DOCDIR.
cmake_policy(VERSION 3.25) # an install script starts with no policies set

foreach(dir GHFEED_BINDIR GHFEED_DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(${dir}_FULL "${${dir}}")
  else()
    set(${dir}_FULL "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()

file(READ "${GHFEED_EXAMPLES_SOURCE}/systemd/ghfeed.service" unit)
string(REPLACE "ExecStart=/usr/bin/ghfeed " "ExecStart=${GHFEED_BINDIR_FULL}/ghfeed " unit "${unit}")
file(WRITE "${GHFEED_EXAMPLES_WORK}/ghfeed.service" "${unit}")

file(READ "${GHFEED_EXAMPLES_SOURCE}/ghfeed.crontab" crontab)
string(REGEX MATCH "\nPATH=([^\n]*)" path_line "${crontab}")
set(path "${CMAKE_MATCH_1}")
string(REPLACE ":" ";" path_dirs "${path}")
if(path_line AND NOT "${GHFEED_BINDIR_FULL}" IN_LIST path_dirs)
  string(REPLACE "${path_line}" "\nPATH=${GHFEED_BINDIR_FULL}:${path}" crontab "${crontab}")
endif()
file(WRITE "${GHFEED_EXAMPLES_WORK}/ghfeed.crontab" "${crontab}")

file(INSTALL "${GHFEED_EXAMPLES_WORK}/ghfeed.crontab" "${GHFEED_EXAMPLES_WORK}/ghfeed.service"
     "${GHFEED_EXAMPLES_SOURCE}/systemd/ghfeed.timer"
     DESTINATION "${GHFEED_DOCDIR_FULL}/examples"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
