#!/usr/bin/env bash
# Runs the page's Vitest suite: vitest-run.sh <apps/pos/ui folder> <log file> [vitest arguments]
# (QIV_EXECUTABLE as the suite wants it), its output shown and kept in the log.
#
# It copes with one fault of Vitest's worker pool that is not a test's: a worker that starts and
# then waits forever, using no CPU and running no program of its own (seen under heavy load: one
# pending file-system request in an idle event loop, before its file's first test). A test of
# ours cannot wait that long (tests and hooks time out after 30 s), so a worker idle for
# QIV_VITEST_STUCK_SECONDS (300) is ended. Vitest then reports "Worker exited unexpectedly", and
# when no test failed, the files that never reported are run once more on their own. A failed
# test fails the run as before.
set -uo pipefail
ui=$(cd "$1" && pwd)
log=$2
shift 2
stuck_after=${QIV_VITEST_STUCK_SECONDS:-300}
workers="$ui/node_modules/vitest/dist/workers/forks.js"

# What this script did, shown and kept beside the log (the suite's own output is written there).
note() { echo "vitest-run: $*" | tee -a "$log.notes" >&2; }

# Ends the suite's workers that stay idle too long while process $1 runs.
watch_workers() {
  local runner=$1 pid used
  declare -A cpu since
  while kill -0 "$runner" 2>/dev/null; do
    for pid in $(pgrep -f "$workers"); do
      used=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || continue
      if [ "${cpu[$pid]:-}" != "$used" ]; then
        cpu[$pid]=$used
        since[$pid]=$SECONDS
      elif [ $((SECONDS - since[$pid])) -ge "$stuck_after" ] && [ -z "$(pgrep -P "$pid")" ]; then
        note "worker $pid used no CPU for ${stuck_after} s and runs nothing of its own; ending it"
        kill "$pid" 2>/dev/null
        unset "cpu[$pid]" "since[$pid]"
      fi
    done
    sleep 10
  done
}

# The suite's output without colours.
plain() { sed 's/\x1b\[[0-9;]*m//g' "$1"; }

run_suite() {
  local out=$1
  shift
  # A pipeline in the background: waiting for it gives the suite's status (pipefail), and its
  # output is whole in the log once it has ended.
  (cd "$ui" && npx vitest run "$@") 2>&1 | tee "$out" &
  local runner=$!
  watch_workers "$runner" &
  local watcher=$!
  wait "$runner"
  local rc=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  return $rc
}

run_suite "$log" "$@" && exit 0
# A test failed, or nothing but the pool did.
plain "$log" | grep -qE '^ *(FAIL|×) ' && exit 1
plain "$log" | grep -q '\[vitest-pool\]' || exit 1
mapfile -t reported < <(plain "$log" | awk '$1 == "✓" || $1 == "↓" {print $2}' | sort -u)
mapfile -t all < <(cd "$ui" && npx vitest list --filesOnly "$@" 2>/dev/null | sed "s|^$ui/||" | sort -u)
mapfile -t missing < <(comm -23 <(printf '%s\n' "${all[@]}") <(printf '%s\n' "${reported[@]}"))
[ ${#missing[@]} -gt 0 ] && [ -n "${missing[0]}" ] || exit 1
note "no test failed, but the worker pool lost ${#missing[@]} file(s); running them once more: ${missing[*]}"
run_suite "$log.again" "$@" "${missing[@]}"
