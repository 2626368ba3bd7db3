#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their figures. Never part of `make test`.
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target benchmarks
echo "== host: start-up, command channel, asset serving"
"$build/bench/host_bench" "$build/qiv-pos-test"
shopt -s nullglob
for b in "$build"/bench/*; do
  case "$(basename "$b")" in host_bench) continue ;; esac
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
