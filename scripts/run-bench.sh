#!/usr/bin/env bash
# Runs the benchmarks and prints their figures. Never part of `make test`.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
ran=0
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b"
  ran=1
done
[ "$ran" -eq 1 ] || echo "no benchmarks are built yet"
