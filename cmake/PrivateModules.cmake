# The program's private modules (src/base/private_module.hpp): shared objects that ghfeed loads
# the first time a run needs them. In the build tree they lie next to build/ghfeed, with a link
# to each next to every other program that loads them (unit tests, benchmarks, fuzz targets);
# installed, in ${libdir}/ghfeed, found from the executable's own directory so that a package
# made for another prefix (cpack) finds them too. Each exports one entry function
# (cmake/module.map); every other symbol stays its own, so the copies of inline code that two
# modules compile for two kernels never stand in for each other.
file(RELATIVE_PATH GHFEED_MODULE_DIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/ghfeed)

# A copy of a library's sources built as position-independent code, `<target>_pic`, for the
# modules; the program keeps its own copy as the compiler makes code for an executable. The
# remaining arguments are what the copy links.
function(ghfeed_pic_copy target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${dir}/)
  add_library(${target}_pic STATIC ${sources})
  set_target_properties(${target}_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    target_include_directories(${target}_pic PUBLIC ${includes})
  endif()
  target_link_libraries(${target}_pic PUBLIC ${ARGN})
  ghfeed_set_warnings(${target}_pic)
endfunction()

# A module `target` in the file FILE.so, made of the sources that follow.
function(ghfeed_add_module target file)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${file} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map)
  if(NOT GHFEED_FUZZ)
    # Every symbol resolved at link time (clang's sanitizer runtimes live in the executable).
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  ghfeed_set_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ghfeed)
  set_property(GLOBAL APPEND PROPERTY GHFEED_MODULES ${target})
endfunction()

# Builds the modules with `target` and links each next to it, unless it lies next to them.
function(ghfeed_modules_beside target)
  get_property(modules GLOBAL PROPERTY GHFEED_MODULES)
  add_dependencies(${target} ${modules})
  foreach(module ${modules})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh -c "[ \"$1\" -ef \"$2\" ] || ln -sf \"$1\" \"$2\"" sh
              $<TARGET_FILE:${module}> $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${module}>
      VERBATIM)
  endforeach()
endfunction()
