#!/usr/bin/env bash
# A private print scheduler for tests: a cupsd of its own whose configuration, spool, logs and
# queues all live in one folder, reached through a socket in that folder. Every queue is a raw
# queue on the `capture` backend, which appends each job's bytes to a file and its title to a
# file beside it, exactly as a USB or network receipt printer's backend would receive them.
# Nothing is written outside the folder, and the machine's own scheduler is never touched.
#
#   cups-fixture.sh start DIR              prepare DIR, start cupsd, print its process id
#   cups-fixture.sh stop DIR               stop that cupsd by its process id
#   cups-fixture.sh add-queue DIR NAME     a raw queue NAME capturing to DIR/capture/NAME
#   cups-fixture.sh set-default DIR NAME   the scheduler's default queue
#   cups-fixture.sh client-env DIR         what a client needs, as KEY=VALUE lines
#
# Captures: DIR/capture/NAME (the bytes of every job, appended) and DIR/capture/NAME.title (one
# line per job, written once its bytes are complete). cupsd needs root; the backend runs as lp.
set -euo pipefail

die() {
  echo "cups-fixture: $*" >&2
  exit 1
}

[ $# -ge 2 ] || die "usage: $0 start|stop|add-queue|set-default|client-env DIR [NAME]"
cmd=$1
dir=$(cd "$2" && pwd) || die "no folder $2"
sock=$dir/cups.sock
pidfile=$dir/cupsd.pid

# Clients see only this scheduler: its socket, the fixture's own lpoptions folders (HOME and the
# system one), and no default from the environment.
client() {
  env -u LPDEST -u PRINTER CUPS_SERVER="$sock" CUPS_SERVERROOT="$dir/client" HOME="$dir/home" "$@"
}

running() {
  local pid=$1 state
  [ -r "/proc/$pid/stat" ] || return 1
  # A stopped cupsd whose parent never reaps it stays as a zombie: that is stopped too.
  state=$(sed -E 's/^[0-9]+ \(.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ "$state" != Z ]
}

write_config() {
  mkdir -p "$dir"/{etc,etc/ppd,spool,spool/tmp,cache,state,log,lib/backend,capture,home,client}
  chmod 0755 "$dir" "$dir/lib" "$dir/lib/backend"
  # The backend runs as lp: it must reach the capture folder through every parent.
  local p=$dir
  while [ "$p" != / ]; do
    [ -n "$(find "$p" -maxdepth 0 -perm -o+x)" ] || die "$p is not traversable by lp"
    p=$(dirname "$p")
  done
  chown lp:lp "$dir/capture"
  chmod 0755 "$dir/capture"

  cat >"$dir/etc/cupsd.conf" <<EOF
Listen $sock
Browsing No
WebInterface No
LogLevel warn
# A backend that fails aborts its job and keeps the queue accepting the next test's jobs.
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin $dir/lib
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
SystemGroup root
User lp
Group lp
EOF

  local stock=/usr/lib/cups
  for part in daemon filter cgi-bin notifier monitor; do
    [ -e "$stock/$part" ] && ln -sfn "$stock/$part" "$dir/lib/$part"
  done
  ln -sfn "$stock/backend/ipp" "$dir/lib/backend/ipp"
  cat >"$dir/lib/backend/capture" <<'EOF'
#!/bin/sh
# Without arguments a backend lists devices: there is nothing to discover.
[ $# -ge 5 ] || exit 0
out=${DEVICE_URI#capture:}
if [ -n "$6" ]; then cat "$6" >>"$out"; else cat >>"$out"; fi
printf '%s\n' "$3" >>"$out.title"
EOF
  chown root:root "$dir/lib/backend/capture"
  chmod 0755 "$dir/lib/backend/capture"
}

case $cmd in
  start)
    [ "$(id -u)" -eq 0 ] || die "cupsd needs root"
    command -v cupsd >/dev/null || die "cupsd is not installed (cups-daemon)"
    [ ! -e "$pidfile" ] || die "a scheduler was already started in $dir"
    write_config
    cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
      </dev/null >"$dir/log/cupsd.out" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq 1 300); do
      if [ -S "$sock" ] && client lpstat -r 2>/dev/null | grep -q '^scheduler is running'; then
        echo "$pid"
        exit 0
      fi
      running "$pid" || die "cupsd stopped: $(cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null)"
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    die "cupsd did not answer on $sock"
    ;;
  stop)
    [ -r "$pidfile" ] || exit 0
    pid=$(cat "$pidfile")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      running "$pid" || break
      sleep 0.1
    done
    if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -f "$pidfile"
    ;;
  add-queue)
    [ $# -eq 3 ] || die "add-queue needs a NAME"
    client lpadmin -p "$3" -E -v "capture:$dir/capture/$3"
    ;;
  set-default)
    [ $# -eq 3 ] || die "set-default needs a NAME"
    client lpadmin -d "$3"
    ;;
  client-env)
    echo "CUPS_SERVER=$sock"
    echo "CUPS_SERVERROOT=$dir/client"
    echo "HOME=$dir/home"
    ;;
  *)
    die "unknown command $cmd"
    ;;
esac
