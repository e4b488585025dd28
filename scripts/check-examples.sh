#!/usr/bin/env bash
# Tries the crontab and the systemd units of examples/ as a user installs them: in a fresh
# Debian 12 root, ghfeed is built and installed with `cmake --install` (to /usr/local), then
#  - the installed crontab, with only the schedule fields of its job lines made `* * * * *`, is
#    the crontab of an ordinary user and runs under Debian's `cron -f` for two minutes; mail goes
#    to a sendmail stub that keeps every message, and the mails are shown;
#  - in the same two minutes, the same crontab with its `#GHFEED_PROXY=` line made an HTTP proxy
#    with basic authentication (squid, in the root, user alice) is the crontab of a second user:
#    the proxy's log must show that user's fetches of both feeds in each minute, github.com must
#    have been reached by this user through the proxy alone, and neither the reports nor the
#    mails' subject and body may hold the password (cron writes every variable of the crontab
#    into an X-Cron-Env: header of each mail, so that header holds it: shown masked);
#  - and a third user runs the crontab's file form: its commented job line that reads
#    ~/.config/ghfeed/proxy (mode 0600, squid's user bob) in place of the first job line; its
#    fetches must go through squid alone, and no part of its mails, headers included, may hold
#    the password;
#  - the installed service and timer, copied to /etc/systemd/system as the README says, pass
#    `systemd-analyze verify` (man-db is installed, so Documentation= is checked too), and
#    `systemd-analyze security --offline=true` rates the service 2.0 or less;
#  - the service's ExecStart= line, run by hand as an unprivileged user with no capabilities,
#    no new privileges, a read-only system and only the state directory writable, reports the
#    feed;
#  - then the root is booted with systemd-nspawn, systemd as its PID 1 (the machine's own PID 1
#    need not be systemd), and systemd starts the unit itself: twice (the second run, with
#    nothing new, prints nothing), with a probe unit of the same settings showing its seccomp
#    filter, capabilities and read-only system; and the timer is enabled.
# The crontab's address, https://github.com/OWNER/REPO, is served inside the root: the root's
# commands run in a network namespace of their own with only loopback, github.com is 127.0.0.1
# in the root's /etc/hosts, and the root trusts a CA made for the occasion. So the lines run
# unchanged, HTTPS and all, and nothing leaves the machine.
#
# Needs root (debootstrap, chroot, unshare, systemd-nspawn). Not part of CI: some 5 minutes, two
# of them cron's.
# The root stays in GHFEED_ROOTS/bookworm-examples for a look (see scripts/debian-roots.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
if [ "$(id -u)" != 0 ]; then
  echo "check-examples.sh: run as root (it makes a Debian root with debootstrap and enters it)" >&2
  exit 1
fi
scripts/install-deps.sh debootstrap iproute2 systemd-container
# shellcheck source=scripts/debian-roots.sh
. scripts/debian-roots.sh
trap unmount_roots EXIT
mkdir -p "$roots"
root=$roots/bookworm-examples

echo "=== a fresh Debian 12 root in $root"
fresh_root "$root" bookworm amd64
mkdir -p "$root/root/ghfeed-src"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude=./dist -cf - . |
  tar -C "$root/root/ghfeed-src" -xf -
# OWNER/REPO of the examples, served from the sample repository's feeds.
mkdir -p "$root/srv/feeds/OWNER/REPO"
cp examples/octo-org/lantern/releases.atom examples/octo-org/lantern/commits.atom \
  "$root/srv/feeds/OWNER/REPO/"

# The HTTPS server of github.com inside the root: serves /srv/feeds on 127.0.0.1:443 and logs
# each request with its time and the address it came from.
cat >"$root/usr/local/sbin/feeds-server" <<'EOF'
#!/usr/bin/python3
import functools, http.server, ssl, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        print(time.strftime("%H:%M:%S"), self.client_address[0], self.command, self.path, args[1],
              flush=True)
handler = functools.partial(Handler, directory="/srv/feeds")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("/etc/feeds-server/github.com.pem", "/etc/feeds-server/github.com.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("serving", flush=True)
server.serve_forever()
EOF
# The mail transfer agent cron hands its mail to: each message is kept in /var/mail-stub/.
cat >"$root/usr/sbin/sendmail" <<'EOF'
#!/bin/sh
mkdir -p /var/mail-stub
file=/var/mail-stub/$(date +%H%M%S)-$$.eml
{ echo "(sendmail $*)"; cat; } >"$file"
EOF
chmod 0755 "$root/usr/local/sbin/feeds-server" "$root/usr/sbin/sendmail"
# The same server as a service, for the boot with systemd.
mkdir -p "$root/etc/systemd/system"
cat >"$root/etc/systemd/system/feeds-server.service" <<'EOF'
[Unit]
Description=github.com on loopback
[Service]
ExecStart=/usr/local/sbin/feeds-server
[Install]
WantedBy=multi-user.target
EOF

echo "=== install the build packages, cron, systemd and man-db; build; cmake --install"
in_root "$root" "set -e
  cd /root/ghfeed-src
  scripts/install-deps.sh cron systemd man-db >/tmp/install.log 2>&1 || { tail -n 30 /tmp/install.log; exit 1; }
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGHFEED_TESTS=OFF >/tmp/build.log 2>&1 &&
    cmake --build build -j${GHFEED_JOBS:-4} >>/tmp/build.log 2>&1 || { tail -n 30 /tmp/build.log; exit 1; }
  cmake --install build | sed 's/^/  /'
  useradd -m newcomer
  useradd -m proxied
  useradd -m proxyfile
  useradd --system --no-create-home --shell /usr/sbin/nologin ghfeed-service
  systemctl enable feeds-server.service 2>/dev/null"

# What runs inside the root, in its own network namespace.
cat >"$root/tmp/examples.sh" <<'EOF'
set -euo pipefail
fail() { echo "CHECK FAILED: $*"; exit 1; }
examples=/usr/local/share/doc/ghfeed/examples
echo "127.0.0.1 github.com" >>/etc/hosts

# A CA of its own, trusted by the root, and github.com's certificate.
mkdir -p /etc/feeds-server && cd /etc/feeds-server
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=check-examples-ca -keyout ca.key -out ca.pem 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=github.com \
  -keyout github.com.key -out github.com.csr 2>/dev/null
printf 'subjectAltName=DNS:github.com\n' >san.ext
openssl x509 -req -in github.com.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile san.ext -out github.com.pem 2>/dev/null
cp ca.pem /usr/local/share/ca-certificates/check-examples-ca.crt
update-ca-certificates >/dev/null 2>&1
/usr/local/sbin/feeds-server >/var/log/feeds-server.log 2>&1 &
server=$!
squid=
shm=
stop_servers() {
  kill $server $squid 2>/dev/null || true
  wait $server $squid 2>/dev/null || true
  if [ -n "$shm" ]; then umount /dev/shm || umount -l /dev/shm; fi
}
trap stop_servers EXIT
for _ in $(seq 50); do grep -q serving /var/log/feeds-server.log && break; sleep 0.1; done
grep -q serving /var/log/feeds-server.log || fail "the feed server did not start: $(cat /var/log/feeds-server.log)"

# The proxy of the second and third crontabs: squid on 127.0.0.1:3128, user alice with password
# $proxy_password (the crontab variable) and user bob with $file_password (the file), its
# connections to servers leaving from 127.0.0.3 (so that github.com's log tells them from direct
# ones), each request logged with its time and user.
proxy_password=s3cret-pw
file_password=f1le-only-pw
mkdir -p /var/lib/cron-proxy && cd /var/lib/cron-proxy
printf 'alice:%s\nbob:%s\n' "$(openssl passwd -apr1 "$proxy_password")" \
  "$(openssl passwd -apr1 "$file_password")" >passwords
cat >squid.conf <<CONF
http_port 127.0.0.1:3128
auth_param basic program /usr/lib/squid/basic_ncsa_auth /var/lib/cron-proxy/passwords
auth_param basic children 2 startup=1
acl known proxy_auth REQUIRED
http_access allow known
http_access deny all
logformat timed %tl %>a %[un %rm %ru %>Hs
access_log stdio:/var/lib/cron-proxy/access.log timed
cache_log /var/lib/cron-proxy/cache.log
pid_filename /var/lib/cron-proxy/squid.pid
cache deny all
cache_mem 8 MB
memory_cache_shared off
netdb_filename none
coredump_dir /var/lib/cron-proxy
dns_nameservers 127.0.0.1
hosts_file /etc/hosts
tcp_outgoing_address 127.0.0.3
pinger_enable off
icp_port 0
shutdown_lifetime 0 seconds
visible_hostname cron-proxy
cache_effective_user proxy
CONF
chown -R proxy: /var/lib/cron-proxy
# squid keeps its tables in shared memory; the root's /dev is the machine's, bound without its
# mounts, so /dev/shm is a tmpfs of this mount namespace's own.
if ! mountpoint -q /dev/shm; then mount -t tmpfs -o mode=1777 tmpfs /dev/shm && shm=1; fi
squid -N -f /var/lib/cron-proxy/squid.conf >output.txt 2>&1 &
squid=$!
for _ in $(seq 100); do grep -qs 'Accepting HTTP' cache.log && break; sleep 0.1; done
grep -qs 'Accepting HTTP' cache.log || fail "squid did not start: $(cat output.txt cache.log)"
cd /

echo "--- the crontab as installed, its job lines made '* * * * *'"
sed -E 's/^[0-9*][^ ]*( +[^ ]+){4}( +)/* * * * *\2/' "$examples/ghfeed.crontab" \
  >/tmp/ghfeed.crontab
diff "$examples/ghfeed.crontab" /tmp/ghfeed.crontab || true
crontab -u newcomer /tmp/ghfeed.crontab
echo "--- the second user's crontab: the same, with GHFEED_PROXY set"
sed 's|^#GHFEED_PROXY=.*|GHFEED_PROXY=http://alice:'"$proxy_password"'@127.0.0.1:3128|' \
  /tmp/ghfeed.crontab >/tmp/ghfeed-proxied.crontab
diff /tmp/ghfeed.crontab /tmp/ghfeed-proxied.crontab | sed "s/$proxy_password/***/" || true
grep -q '^GHFEED_PROXY=' /tmp/ghfeed-proxied.crontab || fail "the crontab has no #GHFEED_PROXY= line"
crontab -u proxied /tmp/ghfeed-proxied.crontab
echo "--- the third user's crontab: the job line that reads ~/.config/ghfeed/proxy, uncommented"
# The first job line commented out, the commented one that reads the file made active, then the
# same schedule fields as the others.
sed -E -e 's/^[0-9*]/#&/' -e 's|^#([0-9*].*\. "\$HOME/\.config/ghfeed/proxy" && )|\1|' \
  "$examples/ghfeed.crontab" | sed -E 's/^[0-9*][^ ]*( +[^ ]+){4}( +)/* * * * *\2/' \
  >/tmp/ghfeed-proxyfile.crontab
diff "$examples/ghfeed.crontab" /tmp/ghfeed-proxyfile.crontab || true
[ "$(grep -c '^[0-9*]' /tmp/ghfeed-proxyfile.crontab)" = 1 ] ||
  fail "the crontab has no commented job line that reads ~/.config/ghfeed/proxy"
grep -q '^GHFEED_PROXY=' /tmp/ghfeed-proxyfile.crontab && fail "the file form sets GHFEED_PROXY in the crontab"
install -d -o proxyfile -g proxyfile -m 0700 /home/proxyfile/.config /home/proxyfile/.config/ghfeed
install -o proxyfile -g proxyfile -m 0600 /dev/null /home/proxyfile/.config/ghfeed/proxy
printf 'export GHFEED_PROXY=http://bob:%s@127.0.0.1:3128\n' "$file_password" \
  >/home/proxyfile/.config/ghfeed/proxy
stat -c '%A %U %n' /home/proxyfile/.config/ghfeed/proxy
[ "$(stat -c %a /home/proxyfile/.config/ghfeed/proxy)" = 600 ] || fail "the proxy file is not mode 0600"
sed "s/$file_password/***/" /home/proxyfile/.config/ghfeed/proxy
crontab -u proxyfile /tmp/ghfeed-proxyfile.crontab
rm -rf /var/mail-stub && mkdir -m 1777 /var/mail-stub
cron -f &
cron=$!
# Two job minutes: the one that starts next, and the one after it.
now=$(date +%s)
wait_for=$((60 - now % 60 + 60 + 20))
echo "--- cron -f from $(date +%H:%M:%S), for ${wait_for}s (two job minutes)"
sleep "$wait_for"
kill "$cron"
wait "$cron" 2>/dev/null || true
crontab -u newcomer -r
crontab -u proxied -r
crontab -u proxyfile -r

echo "--- what github.com served (127.0.0.1: direct, 127.0.0.3: through squid)"
grep -v serving /var/log/feeds-server.log
echo "--- squid's log (time, client, user, method, target, status)"
cat /var/lib/cron-proxy/access.log
shopt -s nullglob
all_mails=(/var/mail-stub/*.eml)
# Shown with the password masked, so that it reaches no output even when a mail holds it.
masked() { sed -e "s/$proxy_password/[alice's password]/g" -e "s/$file_password/[bob's password]/g" "$@"; }
for mail in "${all_mails[@]}"; do
  echo "--- mail $mail"
  masked "$mail"
done
# Each job minute, each user: both feeds fetched once, the proxied users' through squid alone.
served_minutes=$(sed -nE 's/^([0-9]{2}:[0-9]{2}):.*/\1/p' /var/log/feeds-server.log | sort -u)
[ "$(wc -l <<<"$served_minutes")" -ge 2 ] || fail "github.com was reached in fewer than two minutes"
for minute in $served_minutes; do
  for feed in releases commits; do
    direct=$(grep -c "^$minute:.. 127.0.0.1 GET /OWNER/REPO/$feed.atom 200$" /var/log/feeds-server.log || true)
    proxied=$(grep -c "^$minute:.. 127.0.0.3 GET /OWNER/REPO/$feed.atom 200$" /var/log/feeds-server.log || true)
    [ "$direct" = 1 ] || fail "$minute: $direct direct fetches of $feed.atom, not 1"
    [ "$proxied" = 2 ] || fail "$minute: $proxied fetches of $feed.atom through squid, not 2"
  done
  for squid_user in alice bob; do
    connects=$(grep -cE "^[0-9]{2}/[A-Za-z]{3}/[0-9]{4}:$minute:[0-9]{2} [^ ]+ 127.0.0.1 $squid_user CONNECT github.com:443 200$" \
      /var/lib/cron-proxy/access.log || true)
    [ "$connects" -ge 2 ] ||
      fail "$minute: squid logged $connects CONNECTs to github.com:443 by $squid_user, not one per feed"
  done
done
grep -qF -e "$proxy_password" -e "$file_password" /var/lib/cron-proxy/access.log &&
  fail "squid's log holds a password"
for user in newcomer proxied proxyfile; do
  mails=()
  for mail in "${all_mails[@]}"; do
    if grep -q "^To: $user\$" "$mail"; then mails+=("$mail"); fi
  done
  [ ${#mails[@]} -gt 0 ] || fail "no mail for $user"
  [ ${#mails[@]} -eq 1 ] || fail "${#mails[@]} mails for $user; the second minute had nothing new and must send none"
  grep -q '^Content-Type: text/plain; charset=UTF-8' "${mails[0]}" || fail "$user: the mail is not labelled UTF-8"
  grep -q '^=== 发布版本信息 ===$' "${mails[0]}" || fail "$user: the mail holds no releases"
  grep -q '^=== 提交记录信息 ===$' "${mails[0]}" || fail "$user: the mail holds no commits"
  ls -l "/home/$user/ghfeed"
  echo "cron, $user: ${#mails[@]} mail in two job minutes (the second had nothing new and sent none)"
done
# No password in any report or state file.
if grep -rnF -e "$proxy_password" -e "$file_password" /home/*/ghfeed >/tmp/leaks; then
  masked /tmp/leaks
  fail "a password is in the reports or state files above"
fi
echo "cron: no password in any report or state file"
# The mails: a header block, an empty line, the body. Only the proxied user's crontab sets the
# password, and cron copies it into that user's X-Cron-Env: header (cron has no way to turn it
# off): the known reason for the file form. Everything else must be clean.
leaks() { grep -nF -e "$proxy_password" -e "$file_password" "$@"; }
for mail in "${all_mails[@]}"; do
  to=$(sed -n 's/^To: //p' "$mail" | head -n 1)
  sed '/^$/q' "$mail" >/tmp/header
  sed '1,/^$/d' "$mail" >/tmp/body
  if [ "$to" = proxied ]; then
    grep -v '^X-Cron-Env: <GHFEED_PROXY=' /tmp/header >/tmp/other-headers || true
    if leaks /tmp/other-headers >/tmp/leaks; then
      masked /tmp/leaks
      fail "$to: a password is in the mail header lines above, besides X-Cron-Env:"
    fi
    if leaks /tmp/body >/tmp/leaks; then
      masked /tmp/leaks
      fail "$to: a password is in the mail body lines above"
    fi
    echo "cron, $to: no password in the subject, the other header lines or the body:"
    grep '^Subject:' /tmp/header
    echo "cron, $to: known, cron's copy of the crontab variable (the reason for the file form):"
    grep '^X-Cron-Env: <GHFEED_PROXY=' /tmp/header >/tmp/cron-env || echo "(no X-Cron-Env: header for GHFEED_PROXY)"
    masked /tmp/cron-env
  else
    if leaks "$mail" >/tmp/leaks; then
      masked /tmp/leaks
      fail "$to: a password is in the mail lines above (headers included)"
    fi
    echo "cron, $to: no password in any part of the mail, headers included"
  fi
done

echo "--- systemd-analyze verify, the units as installed in /etc/systemd/system"
cp "$examples/ghfeed.service" "$examples/ghfeed.timer" /etc/systemd/system/
grep '^ExecStart=' /etc/systemd/system/ghfeed.service
systemd-analyze verify /etc/systemd/system/ghfeed.service /etc/systemd/system/ghfeed.timer
echo "systemd-analyze verify: no complaint (status $?)"
echo "--- systemd-analyze security --offline=true"
systemd-analyze security --offline=true /etc/systemd/system/ghfeed.service | tee /tmp/security.txt
score=$(sed -nE 's/^→ Overall exposure level for ghfeed.service: ([0-9.]+).*/\1/p' /tmp/security.txt)
[ -n "$score" ] || fail "no exposure level"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure $score, more than 2.0"

echo "--- the unit's ExecStart line by hand, as an unprivileged user in the state directory"
execstart=$(sed -n 's/^ExecStart=//p' /etc/systemd/system/ghfeed.service)
rm -rf /var/lib/ghfeed && mkdir /var/lib/ghfeed && chown ghfeed-service: /var/lib/ghfeed
# ProtectSystem=strict and StateDirectory=: everything read-only but the state directory;
# CapabilityBoundingSet= and NoNewPrivileges=: no capabilities; UMask= and Environment= as the
# unit has them.
unshare -m --propagation unchanged sh -euc '
  for dir in /*; do
    case $dir in /proc | /dev | /sys | /tmp) continue ;; esac
    [ -d "$dir" ] && [ ! -L "$dir" ] || continue
    mount --bind "$dir" "$dir" && mount -o remount,bind,ro "$dir"
  done
  mount --bind /var/lib/ghfeed /var/lib/ghfeed && mount -o remount,bind,rw /var/lib/ghfeed
  umask 0022
  touch /etc/written 2>/dev/null && { echo "the system is writable"; exit 1; }
  echo "(as ghfeed-service, no capabilities, no new privileges, all read-only but /var/lib/ghfeed)"
  exec setpriv --reuid=ghfeed-service --regid=ghfeed-service --clear-groups --no-new-privs \
    --inh-caps=-all --bounding-set=-all env -i LANG=C.UTF-8 PATH=/usr/bin:/bin '"$execstart" \
  >/tmp/unit.out 2>&1 || fail "exit status $?: $(cat /tmp/unit.out)"
head -n 5 /tmp/unit.out
echo "..."
grep -q '^=== 提交记录信息 ===$' /tmp/unit.out || fail "no commits reported"
ls -l /var/lib/ghfeed
EOF

# A mount namespace too, private, so that no mount made inside can reach the machine's.
echo "=== in the root, with a network namespace of its own (loopback only)"
unshare -n -m "$BASH" -c "set -e; ip link set lo up; . scripts/debian-roots.sh
  in_root '$root' 'bash /tmp/examples.sh'"

# --- The unit started by systemd ---------------------------------------------------------------
echo "=== the root booted with systemd-nspawn (systemd as PID 1, loopback only)"
rm -rf "$root/var/lib/ghfeed" "$root/var/lib/private/ghfeed"
# A unit with ghfeed.service's settings that shows what its process gets.
sed -e 's|^ExecStart=.*|ExecStart=/bin/sh -c "grep -E \x27^(Uid\|NoNewPrivs\|CapBnd\|CapEff\|Seccomp)\x27 /proc/self/status; touch /etc/written \|\| echo /etc is read-only"|' \
  -e 's/^Description=.*/Description=what ghfeed.service gets/' \
  "$root/etc/systemd/system/ghfeed.service" >"$root/etc/systemd/system/ghfeed-probe.service"
systemd-nspawn -D "$root" --boot --private-network --register=no --keep-unit --console=passive \
  >"$roots/bookworm-examples-boot.log" 2>&1 &
nspawn=$!
container=
in_container() { nsenter -t "$container" -a "$@"; }
stop_container() {
  if [ -n "$container" ]; then in_container /bin/systemctl poweroff 2>/dev/null || true; fi
  kill "$nspawn" 2>/dev/null || true
  wait "$nspawn" 2>/dev/null || true
}
trap 'stop_container; unmount_roots' EXIT
state=
for _ in $(seq 100); do
  container=$(pgrep -P "$nspawn" | head -n1 || true)
  if [ -n "$container" ]; then
    state=$(in_container /bin/systemctl is-system-running 2>/dev/null || true)
    case $state in running | degraded) break ;; esac
  fi
  sleep 0.3
done
echo "systemd in the container: ${state:-not up}"
case $state in running | degraded) ;; *) cat "$roots/bookworm-examples-boot.log"; exit 1 ;; esac
for run in first second; do
  cursor=$(in_container /bin/journalctl -q -n 0 --show-cursor | sed -n 's/^-- cursor: //p')
  in_container /bin/systemctl start ghfeed.service
  result=$(in_container /bin/systemctl show -P Result ghfeed.service)
  status=$(in_container /bin/systemctl show -P ExecMainStatus ghfeed.service)
  # What this run printed: the journal's lines of the unit's process since the start.
  in_container /bin/journalctl --sync
  journal=$(in_container /bin/journalctl -q --after-cursor="$cursor" _SYSTEMD_UNIT=ghfeed.service \
    -o cat --no-pager)
  printed=$(grep -c . <<<"$journal" || true)
  echo "--- systemctl start ghfeed.service ($run run): Result=$result, exit status $status, $printed lines in the journal"
  grep -E '^(===|发布版本|提交说明)' <<<"$journal" || true
  [ "$result" = success ] && [ "$status" = 0 ] || { echo "CHECK FAILED: ghfeed.service did not succeed"; exit 1; }
  if [ $run = first ]; then
    [ "$printed" -gt 0 ] || { echo "CHECK FAILED: the first run printed nothing"; exit 1; }
  else
    [ "$printed" = 0 ] || { echo "CHECK FAILED: the second run, with nothing new, printed $printed lines"; exit 1; }
  fi
done
in_container /bin/ls -l /var/lib/ghfeed /var/lib/ghfeed/
echo "--- ghfeed-probe.service: ghfeed.service's settings, a probe for its ExecStart"
in_container /bin/systemctl start ghfeed-probe.service
in_container /bin/journalctl -u ghfeed-probe.service -o cat --no-pager | grep -E '^(Uid|NoNewPrivs|CapBnd|CapEff|Seccomp|/etc)'
echo "--- systemctl enable --now ghfeed.timer"
in_container /bin/systemctl enable --now ghfeed.timer 2>&1
in_container /bin/systemctl list-timers ghfeed.timer --no-pager
stop_container
echo "=== examples: the crontab mailed under cron, both units verified, the unit rated, run by hand and by systemd"
