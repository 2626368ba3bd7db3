#!/usr/bin/env bash
# A private mDNS responder for tests: a system bus of its own (dbus-daemon with this folder's
# configuration, listening on a socket in the folder) and an avahi-daemon on that bus, confined
# to a network namespace of its own where only loopback exists. Nothing is announced on the
# machine's network and the machine's own bus is never touched. Programs reach the responder by
# DBUS_SYSTEM_BUS_ADDRESS=<the address `start` prints>.
#
#   mdns-fixture.sh start DIR [ADDRESS/PREFIX]   prepare DIR, start both daemons, print the bus address;
#                                                with an address, the namespace also has a second
#                                                interface holding it, so every service resolves
#                                                once on each interface
#   mdns-fixture.sh stop DIR                     stop both daemons by process id, delete the namespace
#   mdns-fixture.sh bus-address DIR              the bus address again
#
# Needs root (the namespace, and the daemon owning its bus name). avahi-daemon keeps one pid file
# per machine, so one fixture runs at a time: a second start waits for the first to stop.
set -euo pipefail

die() {
  echo "mdns-fixture: $*" >&2
  exit 1
}

[ $# -ge 2 ] || die "usage: $0 start|stop|bus-address DIR [ADDRESS/PREFIX]"
cmd=$1
dir=$(cd "$2" && pwd) || die "no folder $2"
sock=$dir/bus.sock
address=unix:path=$sock

running() {
  local pid=$1 state
  [ -r "/proc/$pid/stat" ] || return 1
  state=$(sed -E 's/^[0-9]+ \(.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ "$state" != Z ]
}

stop_pid() {
  local file=$1 pid
  [ -r "$file" ] || return 0
  pid=$(cat "$file")
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    running "$pid" || break
    sleep 0.05
  done
  if running "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -f "$file"
}

stop_all() {
  stop_pid "$dir/avahi.pid"
  stop_pid "$dir/dbus.pid"
  if [ -r "$dir/netns" ]; then
    ip netns del "$(cat "$dir/netns")" 2>/dev/null || true
    rm -f "$dir/netns"
  fi
}

write_config() {
  mkdir -p "$dir/log"
  # The system bus's own policy, with the system policy folders (where the responder's name is
  # allowed), listening only on the folder's socket.
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
  local interfaces=lo
  [ -z "${second_address:-}" ] || interfaces=lo,qiv0
  cat >"$dir/avahi.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interfaces
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
[reflector]
[rlimits]
EOF
}

# The namespace: loopback up and able to carry multicast; optionally a second interface.
make_netns() {
  local ns=$1
  ip netns add "$ns" || die "cannot create the network namespace $ns"
  echo "$ns" >"$dir/netns"
  ip -n "$ns" link set lo up
  ip -n "$ns" link set lo multicast on
  ip -n "$ns" route add 224.0.0.0/4 dev lo
  if [ -n "${second_address:-}" ]; then
    # A veth pair with both ends here: an interface with a carrier that needs no extra module.
    ip -n "$ns" link add qiv0 type veth peer name qiv1
    ip -n "$ns" addr add "$second_address" dev qiv0
    ip -n "$ns" link set qiv1 up
    ip -n "$ns" link set qiv0 up
  fi
}

responder_state() {
  DBUS_SYSTEM_BUS_ADDRESS=$address dbus-send --system --print-reply=literal --reply-timeout=500 \
    --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState 2>/dev/null | awk '{print $2}'
}

case $cmd in
  start)
    [ "$(id -u)" -eq 0 ] || die "the private mDNS responder needs root (a network namespace and a system bus of its own)"
    command -v avahi-daemon >/dev/null || die "avahi-daemon is not installed (package avahi-daemon)"
    command -v dbus-daemon >/dev/null || die "dbus-daemon is not installed (package dbus)"
    command -v ip >/dev/null || die "ip is not installed (package iproute2)"
    [ ! -e "$dir/dbus.pid" ] || die "a responder was already started in $dir"
    second_address=${3:-}
    # The daemon's pid file and socket are machine-wide: one responder at a time, whichever
    # suite or work tree starts it. The bus daemon inherits the locked descriptor and is
    # stopped after the responder, so the lock lasts as long as they run.
    exec 9>/run/lock/qiv-mdns-fixture.lock
    flock -w 300 9 || die "another private mDNS responder kept running for 5 minutes"
    write_config
    # Whatever stops the start half-way takes down what it had started.
    trap 'stop_all' EXIT

    dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile </dev/null >"$dir/log/dbus.out" 2>&1 &
    echo $! >"$dir/dbus.pid"
    for _ in $(seq 1 200); do
      [ -S "$sock" ] && break
      running "$(cat "$dir/dbus.pid")" || die "dbus-daemon stopped: $(cat "$dir/log/dbus.out")"
      sleep 0.05
    done
    [ -S "$sock" ] || die "dbus-daemon did not listen on $sock"

    make_netns "qiv-mdns-$(basename "$dir" | sed 's/^qiv-mdns-//' | tr -cd 'A-Za-z0-9')"
    # `ip netns exec` and env both exec, so $! is the daemon's own process id.
    ip netns exec "$(cat "$dir/netns")" env DBUS_SYSTEM_BUS_ADDRESS="$address" \
      avahi-daemon -f "$dir/avahi.conf" --no-drop-root --no-chroot --no-rlimits \
      </dev/null >"$dir/log/avahi.out" 2>&1 &
    echo $! >"$dir/avahi.pid"
    # Ready once the responder is on the bus and has established its host name (state 2).
    for _ in $(seq 1 400); do
      if [ "$(responder_state)" = 2 ]; then
        trap - EXIT
        echo "$address"
        exit 0
      fi
      running "$(cat "$dir/avahi.pid")" || die "avahi-daemon stopped: $(cat "$dir/log/avahi.out")"
      sleep 0.05
    done
    die "avahi-daemon did not come up on $address: $(cat "$dir/log/avahi.out")"
    ;;
  stop)
    stop_all
    ;;
  bus-address)
    echo "$address"
    ;;
  *)
    die "unknown command $cmd"
    ;;
esac
