#!/usr/bin/env bash
# Builds and runs the benchmarks and prints their figures. Never part of `make test`.
# Each section runs whatever became of the ones before it: a section that fails is named, the
# run goes on, and the script fails at the end. The sections' target figures (JSON lines in
# build/bench-figures/, see scripts/bench-report.mjs) end the run as one table, also written to
# build/bench-report.md.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# JOBS (as `make build` takes it) caps the build on a shared machine.
cmake --build "$build" --target benchmarks ${JOBS:+-j "$JOBS"} || exit 1
shopt -s nullglob
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
figures="$build/bench-figures"
rm -rf "$figures"
mkdir -p "$figures"
# The native benchmarks append their target figures to <name>.jsonl here (bench_figures.h).
export QIV_BENCH_FIGURES="$figures"
failed=()
timings=()
began=$SECONDS

# section <title> <command...>: runs the command under its title; a failure is noted, not fatal.
section() {
  local title=$1
  shift
  echo "== $title"
  local start=$SECONDS
  if ! "$@"; then
    failed+=("$title")
    echo "!! failed: $title" >&2
  fi
  echo "   ($((SECONDS - start)) s)"
  timings+=("$((SECONDS - start))"$'\t'"$title")
}

# quiet <log> <command...>: the command's output kept in <log>, shown only when it fails.
quiet() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    return 1
  }
}

# replay_store <statement_replay> <store folder>: the store's recorded calls replayed raw, each
# recording on the copy of the store made when it was recorded (replay-copies/, see
# test_support/bench_store/replay_copy.ts); their figures together in <store>/replay.json. A copy
# the page benchmarks replayed already (its data gone as soon as it was) gives its figures or
# its failure as it left them.
replay_store() {
  local replay=$1 store=$2 copy ok=0
  local key="$store/sandbox/state/machine.key"
  local parts=()
  for copy in "$store"/replay-copies/[0-9]*/; do
    if [ -f "$copy/replay-failed.txt" ]; then
      echo "the replay of $(cat "$copy/replay.txt") failed:" >&2
      cat "$copy/replay-failed.txt" >&2
      ok=1
    elif [ -d "$copy/data" ]; then
      mapfile -t files <"$copy/replay.txt"
      "$replay" "$copy/data" "$key" "${files[@]}" --json="$copy/replay.json" || ok=1
      rm -rf "$copy/data"
    fi
    [ -f "$copy/replay.json" ] && parts+=("$copy/replay.json")
  done
  [ ${#parts[@]} -gt 0 ] || { echo "no recordings to replay in $store" >&2; return 1; }
  node -e 'const fs = require("fs"); const [to, ...from] = process.argv.slice(1);
    fs.writeFileSync(to, JSON.stringify({ cases: from.flatMap((f) => JSON.parse(fs.readFileSync(f, "utf8")).cases) }, null, 2));' \
    "$store/replay.json" "${parts[@]}" || ok=1
  return $ok
}

# The copy of <store> that holds the recording <name>.json, as it was made (before its replay).
copy_holding() {
  local store=$1 name=$2 copy
  for copy in "$store"/replay-copies/[0-9]*/; do
    grep -q "/$name.json\$" "$copy/replay.txt" && { echo "${copy%/}/data"; return 0; }
  done
  echo "$store/sandbox/data"
}

section "host: start-up, command channel, asset serving" "$build/bench/host_bench" "$build/qiv-pos-test"
# A claimed transfer asked for again: its 1,000-line payload from the inbox cache through the
# serve host, beside a raw read of the row in process.
section "transfer_claim_bench: transfer_claim from the cache, 1,000-line payload (target: p50 at most 5 ms)" \
  "$build/bench/transfer_claim_bench" "$build/qiv-pos-test"
for b in "$build"/bench/*; do
  case "$(basename "$b")" in host_bench | transfer_claim_bench | store_db_bench | statement_replay | sale_commit_bench | print_bench | lan_hub_bench | lan_wire_bench | backup_bench | lan_server_bench | restore_bench | boot_check_bench | page_cache_bench | daily_backup_bench | cloud_agent_bench | fiscal_bench | cloud_restore_bench | fiscal_journal_bench | fiscal_pass_bench) continue ;; esac
  [ -x "$b" ] || continue
  section "$(basename "$b")" "$b"
done

# The cloud agent against the backend's stand-in (the Node module) over TLS on 127.0.0.1: a 1 KB
# POST through the agent beside a bare libcurl handle on its kept connection; a 10 MiB answer
# read and parsed beside the same bytes read alone, and the resident size once it is gone.
section "cloud_agent_bench: a 1 KB POST through the cloud agent against a bare libcurl handle (target: p50 at most 1.2x), the 10 MiB answer read and parsed against read alone (memory still held afterwards within 4 MiB)" \
  "$build/bench/cloud_agent_bench"

# The restore from the cloud: 1,000,000 synthetic sale lines from the backend's stand-in built
# into a new store, beside the same rows inserted from memory and the stand-in paged alone; the
# build's memory against a tenth of the rows; the swap's closed window with that store.
section "cloud_restore_bench: a million rows restored from the cloud (targets: at least 5,000 rows/s, memory within 4 MiB of a tenth of the rows)" \
  "$build/bench/cloud_restore_bench"

# The page's channel: app_info through Chromium's fetch in serve mode beside a small static
# file fetched the same way, and the page benchmarks' own client beside it.
section "page: the command channel's cost per call (target: app_info p50 at most 1.3x a static file's fetch)" \
  node "$here/apps/pos/bench/channel_cost_bench.mjs" "$build/qiv-pos-test" "$build/ui-dist" --figures="$figures/channel.jsonl"

# Raw printing: a 4 KiB receipt through the serve host's print_raw against the same job sent
# in-process, both to the private print scheduler (skipped, saying why, without root).
section "print_bench: print_raw through the serve host against in-process, private scheduler" \
  "$build/bench/print_bench" "$build/qiv-pos-test"

# The SQL bridge against raw SQLCipher: wall time from Google Benchmark, then instruction
# counts for a fixed number of calls under callgrind (they repeat on a busy machine), with the
# command/raw ratio of each case against its target.
section "store_db_bench: SQL bridge (command) against raw SQLCipher, wall time" \
  "$build/bench/store_db_bench" --benchmark_min_time=0.5
calls=${QIV_BENCH_CALLS:-50}
# "<case>/<side> <instructions>" for each dump of the callgrind files: each dump is one
# "desc: Trigger: Client Request: <case>/<side>" with its summary.
callgrind_dumps() {
  local f
  for f in "$@"; do
    awk '/^desc: Trigger: Client Request: /{name=$5} /^summary: /{print name, $2}' "$f"
  done
}
store_db_instructions() {
  quiet "$out/fixed.log" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.out" \
    "$build/bench/store_db_bench" --fixed="$calls" || return 1
  callgrind_dumps "$out"/cg.out.* | awk -v calls="$calls" -v figures="$figures/store_db.jsonl" '
    BEGIN {
      order[1] = "get"; order[2] = "all"; order[3] = "fts"; order[4] = "sale"
      label["get"] = "(a) get by id"; label["all"] = "(b) all, 500 x 12"
      label["fts"] = "(c) catalogue FTS"; label["sale"] = "(d) 7-step sale plan"
      target["get"] = 1.5; target["all"] = 2.5; target["fts"] = 1.5; target["sale"] = 1.2
    }
    { split($1, p, "/"); ir[p[1], p[2]] = $2 }
    END {
      printf "%-22s %14s %14s %7s %7s  %s\n", "case", "command Ir", "raw Ir", "ratio", "target", "met"
      for (i = 1; i <= 4; i++) {
        c = order[i]
        cmd = ir[c, "command"] / calls; raw = ir[c, "raw"] / calls
        ratio = raw > 0 ? cmd / raw : 0
        printf "%-22s %14.0f %14.0f %6.2fx %6.1fx  %s\n", label[c], cmd, raw, ratio, target[c], \
          (ratio <= target[c] ? "yes" : "NO")
        printf "{\"section\":\"SQL bridge\",\"figure\":\"%s, instructions through the command\",\"value\":%.0f,\"unit\":\"Ir\",\"floor\":%.0f,\"floorName\":\"raw SQLCipher\",\"target\":%s,\"on\":\"ratio\"}\n", \
          label[c], cmd, raw, target[c] >> figures
      }
      print "(instructions per call, averaged over the fixed calls)"
    }'
}
section "store_db_bench: instructions for $calls calls of each case (callgrind)" store_db_instructions

# The LAN hub on the same kind of store: the counter SQL guard on a 4 KB statement, and a
# counter's 20-step sale plan through the hub against the same steps through run_plan.
section "lan_hub_bench: guard (target: at most 50 us per 4 KB statement), hub batch and run_plan, wall time" \
  "$build/bench/lan_hub_bench" --benchmark_min_time=0.5
lan_hub_instructions() {
  quiet "$out/lan-fixed.log" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/lan.out" \
    "$build/bench/lan_hub_bench" --fixed="$calls" || return 1
  callgrind_dumps "$out"/lan.out.* | awk -v calls="$calls" -v figures="$figures/lan_hub.jsonl" '
    # The batch sides are dumped call by call: their parts add up.
    { split($1, p, "/"); ir[p[1], p[2]] += $2 / calls }
    END {
      for (i = 1; i <= 2; i++) {
        side = i == 1 ? "ascii" : "urdu"
        printf "guard, 4 KB %-5s %14.0f Ir per statement %8.1f Ir per byte\n", side, ir["guard", side], \
          ir["guard", side] / 4096
      }
      hub = ir["batch", "hub"]; plan = ir["batch", "run_plan"]
      ratio = plan > 0 ? hub / plan : 0
      printf "%-28s %14s %14s %7s %7s  %s\n", "case", "hub Ir", "run_plan Ir", "ratio", "target", "met"
      printf "%-28s %14.0f %14.0f %6.2fx %6.1fx  %s\n", "20-step sale plan", hub, plan, ratio, 1.2, \
        (ratio <= 1.2 ? "yes" : "NO")
      printf "{\"section\":\"LAN hub\",\"figure\":\"20-step sale plan through the hub, instructions\",\"value\":%.0f,\"unit\":\"Ir\",\"floor\":%.0f,\"floorName\":\"run_plan\",\"target\":1.2,\"on\":\"ratio\"}\n", \
        hub, plan >> figures
      printf "%-28s %14.0f\n", "replay of an applied id", ir["replay", "hub"]
      print "(instructions per call, averaged over the fixed calls)"
    }'
}
section "lan_hub_bench: instructions for $calls calls of each case (callgrind)" lan_hub_instructions

# The LAN wire: the hub's record readers and the counter's writers against the JSON library's
# parse and dump of the same bytes and values, with the ratio of each pair against its target.
section "lan_wire_bench: record readers (target: at most 1.5x parse, 8 MiB under 200 ms) and writers (at most 1.2x dump)" \
  "$build/bench/lan_wire_bench" --benchmark_min_time=0.5

# The LAN HTTPS server on 127.0.0.1 with a hub that answers at once: ping latency against a
# bare Beast TLS server answering the same bytes, and under a counter's load; an 8 MiB query;
# handshakes per second.
section "lan_server_bench: ping (targets: p50 at most 1.3x a bare TLS server, p99 at most 20 ms), 8 MiB query (under 200 ms), handshakes" \
  "$build/bench/lan_server_bench"

# The page's services on the bench store (generated afresh, then kept in the build folder):
# each case through db_query over the serve host, then the statements it sent replayed raw,
# in process, once the program has stopped, each recording on a copy of the store made when it
# was recorded (a later benchmark that writes changes what a read finds). The live sales
# poll, one of them, prints its query count for one bill and for fifty and the plan of each
# query first. Product search runs in the same vitest run on a store of its own, the catalogue
# bench store: 20,000 products shaped after the bench catalogue (36,295 items), served by the
# program built with that catalogue and replayed by the replay built with it
# (build/bench-catalog/). The year-long store (build/bench-data/, kept from run to run) is made
# first when missing; its size, generation time and the time of the backups the program takes
# of it print apart.
store="$build/bench-store"
search_store="$build/bench-catalog/store"
# Each run starts from the store as it was made: the copy kept when it was made (see
# test_support/bench_store/made_store_copy.ts) when it has this checkout's migrations, else the
# store is made afresh.
fresh_store() {
  local dir=$1
  rm -rf "$dir"
  if [ -f "$dir.made/made.json" ] &&
    [ "$(cat "$dir.made/migrations.txt")" = "$(cd "$here/migrations" && LC_ALL=C ls -- *.sql)" ]; then
    cp -a "$dir.made" "$dir" && rm -f "$dir/migrations.txt"
  fi
}
fresh_store "$store"
fresh_store "$search_store"
# Each recording is replayed on its copy of the store as soon as it is made, and the copy goes
# (QIV_BENCH_REPLAY, QIV_BENCH_CATALOGUE_REPLAY): a year-sized store is never copied twice over.
# The sale's copy stays for the sale's commit benchmark below (QIV_BENCH_REPLAY_KEEP).
page_benches() {
  (cd "$here/apps/pos/ui" && QIV_EXECUTABLE="$build/qiv-pos-test" QIV_BENCH_STORE="$store" \
    QIV_BENCH_REPLAY="$build/bench/statement_replay" QIV_BENCH_CATALOGUE_REPLAY="$build/bench-catalog/statement_replay" \
    QIV_BENCH_REPLAY_KEEP=cart_and_sale \
    QIV_BENCH_CATALOGUE_EXECUTABLE="$build/bench-catalog/qiv-pos-test" QIV_BENCH_CATALOGUE_STORE="$search_store" \
    npx vitest bench --run --config vitest.bench.config.ts)
}
section "page: services through the command channel on the bench stores (vitest bench)" page_benches

# The 20-line sale's plans that the page recorded, on copies of the bench store as it was when
# they were recorded: through db_batch in process and raw on an encrypted copy, raw on a
# plaintext copy (sqlcipher_export, same library and pragmas), beside the fsync floor of the
# same disk; the pages each commit writes, by the table and index they belong to. Then the
# bridge's instructions over raw for the same plans (callgrind), and where they go.
sale_case='sale plan(20) db_batch'
sale_data=$(copy_holding "$store" cart_and_sale)
section "page: the 20-line sale's commit, its floors and its pages (sale_commit_bench)" \
  "$build/bench/sale_commit_bench" "$sale_data" "$store/sandbox/state/machine.key" \
  "$store/recorded/cart_and_sale.json" "$sale_case" --json="$store/sale-commit.json"
sale_instructions() {
  quiet "$out/sale-fixed.log" valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/sale.out" \
    "$build/bench/sale_commit_bench" "$sale_data" "$store/sandbox/state/machine.key" \
    "$store/recorded/cart_and_sale.json" "$sale_case" --fixed || return 1
  plans=$(awk '/^fixed sale\/command/{sub("plans=", "", $3); print $3}' "$out/sale-fixed.log")
  # Both sides apply the same plans to two copies of the store, so they write the same pages.
  # Inclusive instructions of the library's parts, per plan: the page cipher (encrypting and
  # authenticating pages, decrypting those read), preparing (with the triggers compiled into each
  # statement), the commit's log write (its cipher included), the statement journal each step
  # keeps of the pages it changes (in memory, never encrypted, with this library's temp_store),
  # the JSON payloads of the outbox triggers; and what the bridge adds, apart from the one parse
  # of the arguments' JSON that every command call gets.
  parts="sqlite3Codec sqlite3_prepare_v2 codeRowTrigger pagerWalFrames subjournalPageIfRequired jsonObjectFunc sqlite3_step"
  for f in "$out"/sale.out.*; do
    side=$(awk '/^desc: Trigger: Client Request: /{print $5; exit}' "$f")
    total=$(awk '/^summary: /{print $2}' "$f")
    echo "$side total $total"
    callgrind_annotate --inclusive=yes --threshold=100 "$f" 2>/dev/null | awk -v side="$side" -v parts="$parts" '
      BEGIN { n = split(parts, p, " "); for (i = 1; i <= n; i++) want[p[i]] = 1 }
      { for (i = 2; i <= NF; i++) if (split($i, a, ":") == 2 && (a[2] in want) && !(a[2] in seen)) { seen[a[2]] = 1; gsub(",", "", $1); print side, a[2], $1 } }'
  done | awk -v plans="$plans" -v parts="$parts" -v figures="$figures/sale_commit.jsonl" '
    { ir[$1, $2] = $3 }
    END {
      n = split(parts, p, " ")
      printf "%-44s %12s %12s %7s\n", "instructions per plan", "db_batch", "raw", "ratio"
      cmd = ir["sale/command", "total"] / plans; raw = ir["sale/raw", "total"] / plans
      printf "%-44s %12.0f %12.0f %6.2fx  target 1.2x met %s\n", "whole plan", cmd, raw, cmd / raw, (cmd / raw <= 1.2 ? "yes" : "NO")
      printf "{\"section\":\"sale commit\",\"figure\":\"20-line sale plan through db_batch, instructions\",\"value\":%.0f,\"unit\":\"Ir\",\"floor\":%.0f,\"floorName\":\"raw\",\"target\":1.2,\"on\":\"ratio\"}\n", \
        cmd, raw >> figures
      parse = ir["sale/parse", "total"] / plans
      printf "%-44s %12.0f %12s  %5.1f%% of raw\n", "  of it, the arguments parsed from JSON", parse, "-", 100 * parse / raw
      printf "%-44s %12.0f %12s  %5.1f%% of raw\n", "  of it, the rest of the bridge", cmd - raw - parse, "-", 100 * (cmd - raw - parse) / raw
      label["sqlite3Codec"] = "page cipher (sqlite3Codec)"; label["sqlite3_prepare_v2"] = "prepare (sqlite3_prepare_v2)"
      label["codeRowTrigger"] = "  of it, triggers compiled (codeRowTrigger)"; label["pagerWalFrames"] = "commit log write (pagerWalFrames)"
      label["jsonObjectFunc"] = "outbox payloads (jsonObjectFunc)"; label["sqlite3_step"] = "execution and commit (sqlite3_step)"
      label["subjournalPageIfRequired"] = "statement journals, in memory (subjournal)"
      for (i = 1; i <= n; i++) {
        c = ir["sale/command", p[i]] / plans; r = ir["sale/raw", p[i]] / plans
        printf "%-44s %12.0f %12.0f  %5.1f%% of raw\n", label[p[i]], c, r, 100 * r / raw
      }
      print "(inclusive instructions per plan, averaged over " plans " plans per side)"
    }'
}
section "page: the 20-line sale's plan, instructions through db_batch against raw (callgrind; target: at most 1.2x)" sale_instructions
section "page: the same statements replayed raw, each on the store as it was recorded (statement_replay)" \
  replay_store "$build/bench/statement_replay" "$store"
section "page: command channel against the raw replay" \
  node "$here/apps/pos/bench/page_bench_report.mjs" "$store/page-figures.json" "$store/replay.json" \
  --floors="$store/sale-commit.json" --figures="$figures/page.jsonl" --section="page, bench store"
# The page cache the keyed open sets, against smaller and larger ones: the recorded reads
# replayed in turn, round after round, at each size, with the cache's hit rate, the pages read
# per run and the resident memory; here on the bench store, below on the catalogue and year stores.
section "page: the connection's page cache, the recorded reads at several sizes (bench store)" \
  "$build/bench/page_cache_bench" "$store/sandbox/data" "$store/sandbox/state/machine.key" "$store"/recorded/*.json \
  --section="page cache, bench store"
# The cash book, expenses and reports on the year-long store (the folder this run used, noted by
# the bench configuration): the same statements replayed raw on it, then set against the page.
# The reports' plans and db_query calls print with the vitest run above.
year=$(cat "$here/build/bench-data/last-run.txt" 2>/dev/null || echo "$here/build/bench-data/none")
year_replay() { TZ=Asia/Karachi replay_store "$build/bench/statement_replay" "$year"; }
section "page: cash book, expenses and reports, their statements replayed raw on the year-long store ($year)" year_replay
echo "   cash book and expenses over a year (targets: summary 700 ms, week's days 800 ms, screen 1.5 s; expenses 100 ms a month, 150 ms a year; 1.3x raw)"
echo "   reports: five warm runs each, p50 = median, p95 = max of the five; targets per report and period, 1.3x raw for the single-statement reports, 1.5x for the others"
section "page: the year-long store's reads against their raw replay" \
  node "$here/apps/pos/bench/page_bench_report.mjs" "$year/page-figures.json" "$year/replay.json" \
  --figures="$figures/page-year.jsonl" --section="page, year store"
# The library's default and the keyed open's size only: the reports read much of a large store.
# One round after the one that fills the cache: each round reads every report for seconds.
year_cache() {
  TZ=Asia/Karachi "$build/bench/page_cache_bench" "$year/sandbox/data" "$year/sandbox/state/machine.key" \
    "$year"/recorded/*.json --sizes-kib=2000,open --rounds=1 --section="page cache, year store"
}
section "page: the connection's page cache, the recorded reads at several sizes (year-long store)" year_cache
# The selling screen on a copy of the year-long store in Chromium: scan -> row and F9 -> banner on
# the idle program, then again while the year's reports (their recorded reads, from the page
# benchmarks above), the shell's badges and its polls run on the same program.
section "page: the selling screen while the year's reports, the badges and the polls run (target: scan -> row and F9 -> banner p95 at most 1.2x the idle program's)" \
  node "$here/apps/pos/bench/sell_while_busy_bench.mjs" "$build/qiv-pos-test" "$year" --figures="$figures/sell_while_busy.jsonl"
# The restore on the year-long store, on a copy of its folders so the kept store stays as it
# was made: the same figures as above, the whole restore's peak memory (its safety copy
# included) and its own work's against their target.
restore_copy="$build/bench-restore-year"
year_restore() {
  rm -rf "$restore_copy"
  mkdir -p "$restore_copy"
  cp -a "$year/sandbox/data" "$restore_copy/data" && cp -a "$year/sandbox/state/machine.key" "$restore_copy/machine.key" &&
    "$build/bench/restore_bench" "$restore_copy/data" "$restore_copy/machine.key" "year store"
  local rc=$?
  rm -rf "$restore_copy"
  return $rc
}
section "restore_bench: the restore on a copy of the year-long store (target: at most 64 MB above resting, safety copy included)" year_restore
# The fiscal worker's reads: a 1,000-line document on the native bench store beside its three
# statements stepped raw, and the send pick on a copy of the year-long store (200 rows queued)
# beside its statement stepped raw, with its plan on the status index.
section "fiscal_bench: a 1,000-line document (target: at most 50 ms) and the send pick on the year-long store (target: at most 5 ms, on fiscal_submissions_status_idx)" \
  "$build/bench/fiscal_bench" --year="$year"
# The fiscal journal: one line (open, write, fsync, close) beside the same disk's fsync floor in
# the same folder, and the 20 lines a full batch of accepted answers journals.
section "fiscal_journal_bench: a journal line (target: at most 1.5x the fsync floor) and the 20 lines of a batch" \
  "$build/bench/fiscal_journal_bench"
# The fiscal worker pass with a full batch (20 sales of 50 lines) on the native bench store: each
# hold of the database mutex, the gateway double checking the mutex is free in every call; the
# journal replay at start on a copy of the year-long store.
section "fiscal_pass_bench: the pick (target: at most 50 ms), recording 20 accepted answers (at most 20x the fsync floor + 20 ms), an idle pass (at most 1 ms); a 200,000-line journal replayed on the year-long store (at most 2 s)" \
  "$build/bench/fiscal_pass_bench" --year="$year"
# The daily backup at the first open of a day on the year-long store, now that no program holds
# it: where its time goes (export, reading back, SHA-256, writes, fsyncs, the outbox trim) beside
# the same export by the sqlcipher shell with the same settings and a plain copy and hash of the
# file. It writes only the backups it removes again (the outbox was trimmed by the store's opens).
section "daily_backup_bench: the daily backup on the year-long store (targets: at most 1.2x the sqlcipher shell's export, 64 MiB above the size before)" \
  "$build/bench/daily_backup_bench" "$year/sandbox/data" "$year/sandbox/state/machine.key"
section "page: product search, its statements replayed raw on the catalogue bench store (prepared once)" \
  replay_store "$build/bench-catalog/statement_replay" "$search_store"
section "page: product search over the query list (targets: searches p95 at most 30 ms, typo retry 80 ms, barcode 5 ms, statements 1.3x raw)" \
  node "$here/apps/pos/bench/page_bench_report.mjs" "$search_store/page-figures.json" "$search_store/replay.json" \
  --figures="$figures/page-search.jsonl" --section="page, catalogue store"
# Product search on a shop of 200,000 products shaped the same way (made once and kept beside
# the 20,000-product one; the first run makes it), the search benchmark alone on it, each search's
# time target twice the 20,000-product one, its statements replayed raw as above.
large_search_store="$build/bench-catalog/store-200k"
fresh_store "$large_search_store"
large_search() {
  (cd "$here/apps/pos/ui" && QIV_BENCH_CATALOGUE_ONLY=1 QIV_BENCH_CATALOGUE_PRODUCTS=200000 \
    QIV_BENCH_CATALOGUE_REPLAY="$build/bench-catalog/statement_replay" \
    QIV_BENCH_CATALOGUE_EXECUTABLE="$build/bench-catalog/qiv-pos-test" QIV_BENCH_CATALOGUE_STORE="$large_search_store" \
    npx vitest bench --run --config vitest.bench.config.ts sell/sellable/product_search.bench.ts) &&
    replay_store "$build/bench-catalog/statement_replay" "$large_search_store" &&
    node "$here/apps/pos/bench/page_bench_report.mjs" "$large_search_store/page-figures.json" "$large_search_store/replay.json" \
      --figures="$figures/page-search-200k.jsonl" --section="page, catalogue store, 200,000 products"
}
section "page: product search on 200,000 products (targets: searches p95 at most 60 ms, typo retry 160 ms, barcode 10 ms, statements 1.3x raw)" \
  large_search
# The replays are done: their copies of the stores go.
rm -rf "$store/replay-copies" "$search_store/replay-copies" "$year/replay-copies" "$large_search_store/replay-copies"
section "page: the connection's page cache, the recorded reads at several sizes (catalogue bench store)" \
  "$build/bench-catalog/page_cache_bench" "$search_store/sandbox/data" "$search_store/sandbox/state/machine.key" \
  "$search_store"/recorded/*.json --section="page cache, catalogue store"

# The selling screen in the browser on a copy of the catalogue bench store, once its program has
# stopped: scan to line and Amount painted, F9 to banner, each beside the same commands timed
# from Node; then the sale again with the receipt printed to the capture queue.
section "page: the selling screen in Chromium (targets: scan -> line painted 50 ms, Amount 100 ms at 20 lines, F9 -> banner 200 ms)" \
  node "$here/apps/pos/bench/sell_screen_bench.mjs" "$build/bench-catalog/qiv-pos-test" "$search_store" --figures="$figures/sell_screen.jsonl"

# Product search on a counter: the same recorded reads forwarded through a counter's link to the
# hub over TLS, on the catalogue bench store (which gets a counter of its own).
section "counter: product search through a counter's link (target: p95 at most 60 ms; the tax-code suggestion its own 3 s)" \
  "$build/bench-catalog/counter_search_bench" "$search_store/sandbox/data" "$search_store/sandbox/state/machine.key" \
  "$search_store"/recorded/*.json

# The page's selling work through counter programs: a copy of the catalogue bench store served
# by a main PC, four counters paired with it through the real commands (each a PC of its own),
# the page's searchSellable and completeSale run through one counter beside the same on the main
# PC, then the four counters selling at once. QIV_BENCH_COUNTER_SCALE below 1 runs fewer.
counter_benches() {
  (cd "$here/apps/pos/ui" && QIV_BENCH_CATALOGUE_EXECUTABLE="$build/bench-catalog/qiv-pos-test" QIV_BENCH_CATALOGUE_STORE="$search_store" \
    QIV_COUNTER_BENCH_REPORT="$out/counter.txt" QIV_COUNTER_BENCH_FIGURES="$figures/counter_programs.jsonl" quiet "$out/counter.log" npx vitest run --config vitest.counter-bench.config.ts) &&
    cat "$out/counter.txt"
}
section "counter: search and a 20-line sale through a counter program, four counters at once (targets: search p95 60 ms, sale p95 120 ms; no deadlock, no numbering GUARD_FAILED, at least 20 sales/s)" \
  counter_benches

# Backups once the programs have stopped: backup_now(manual) against the raw export on the same
# connection (time ratio, peak memory above the resting size), the listing of 300 backup files
# and the monthly copy. First on the catalogue store, about 200 MB, the size the whole backup's
# 10 s is set for; then on the bench store, ten times that, whose whole time is for the record.
section "backup_bench: backup_now against the raw export on the catalogue store, about 200 MB (targets: at most 2.5x raw, 64 MB above resting, whole under 10 s), listing, monthly copy" \
  "$build/bench/backup_bench" "$search_store/sandbox/data" "$search_store/sandbox/state/machine.key" "catalogue store" --whole-target
section "backup_bench: backup_now against the raw export on the bench store (targets: at most 2.5x raw, 64 MB above resting), listing, monthly copy" \
  "$build/bench/backup_bench" "$store/sandbox/data" "$store/sandbox/state/machine.key" "bench store"

# A restore of this PC's backup on the same store, today's daily present: each part alone
# against the whole restore, the window with no open database, and the peak memory.
section "restore_bench: the restore against its parts, the closed window, peak memory" \
  "$build/bench/restore_bench" "$store/sandbox/data" "$store/sandbox/state/machine.key" "bench store"

# The main PC's network announcement on the private mDNS responder: advertise_main to the first
# resolution by a browse for its store (skipped, saying why, without root).
section "discovery_bench: advertise_main to the first resolution by a browse, private responder" \
  "$build/bench-mdns/discovery_bench"

# The first screen in Chromium, a cold profile and a fresh program per load: the bytes on the
# wire against their brotli size, the JS and CSS fetched before it against the least the first
# screens need (the four first screens bundled alone under their own routes; and the libraries
# alone), and the time to a usable first-run and sign-in screen against a blank page's load and
# the same files fetched over loopback; the sign-in screen of the one-year store, with its boot's
# check apart; the same two screens again from a program already running; the first script's size.
section "page: the first screen in Chromium (targets: wire bytes 1.1x brotli, JS and CSS 1.1x the first screens alone, usable 150 ms, also on the one-year store)" \
  node "$here/apps/pos/bench/first_screen_bench.mjs" "$build/qiv-pos-test" "$build/ui-dist" --figures="$figures/first_screen.jsonl" --year="$year"

# The boot on two kept stores (build/bench-data/; made first when missing, QIV_BENCH_YEAR_SCALE
# scales them): program start to a usable sign-in screen, the page's boot in Node against the
# serve host; the quick check and the balance comparison beside reading every page once through
# the cipher, beside the same check on an unencrypted copy and at several page cache sizes
# (boot_check_bench); a first start of the day apart; a start after a close that left a large
# write-ahead log. Then sign-in and unlock in Chromium on the one-year store: the PIN's last key
# to the selling screen, each a boot with its check (sign_in_bench.mjs).
boot_figures="$here/build/bench-data/boot-figures.json"
boot_benches() {
  local ok=0
  rm -f "$boot_figures"
  # A store that fails still leaves the figures of the stores measured before it to report.
  (cd "$here/apps/pos/ui" && QIV_EXECUTABLE="$build/qiv-pos-test" QIV_BOOT_CHECK_BENCH="$build/bench/boot_check_bench" \
    QIV_BOOT_FIGURES="$boot_figures" quiet "$out/boot.log" npx vitest run --config vitest.boot-bench.config.ts) || ok=1
  grep -E '^(year store|bench store):' "$out/boot.log"
  [ -f "$boot_figures" ] || return 1
  node "$here/apps/pos/bench/boot_bench_report.mjs" "$boot_figures" --figures="$figures/boot.jsonl" &&
    node "$here/apps/pos/bench/sign_in_bench.mjs" "$build/qiv-pos-test" "$boot_figures" --figures="$figures/boot.jsonl" || ok=1
  return $ok
}
section "boot: start to sign-in on a year's and three years' store (targets: check at most 1.5x every page once, the rest at most 0.5 s); sign-in and unlock to the selling screen on the year's" \
  boot_benches

# A shop's day on a copy of the year-long store, booted as the page boots it: 2,000 sales, the
# badges polled, every report once; the program's resident memory at the end, with the page cache
# it opens the store with against SQLite's default (the same day on another copy).
day_of_work() {
  (cd "$here/apps/pos/ui" && QIV_EXECUTABLE="$build/qiv-pos-test" QIV_DAY_FIGURES="$figures/day_of_work.jsonl" \
    quiet "$out/day.log" npx vitest run --config vitest.day-bench.config.ts) || return 1
  grep "^day's work (" "$out/day.log"
}
section "day's work: resident memory after a day on the year store (target: at most 256 MiB)" day_of_work

# A counter's return to its main PC: from the main PC serving again to the counter connected,
# back at the same address (bounded by the hello back-off) and at a new port found over mDNS.
section "lan: a counter reaching its main PC again (same address; new port over mDNS)" \
  node "$here/apps/pos/bench/lan_return_bench.mjs" "$build/qiv-pos-test" --figures="$figures/lan_return.jsonl"

# The whole run against its own target, a row of the table like any other.
awk -v s=$((SECONDS - began)) 'BEGIN { printf "{\"section\":\"the run\",\"figure\":\"make bench, every section\",\"value\":%.1f,\"unit\":\"min\",\"target\":100}\n", s / 60 }' \
  >"$figures/run.jsonl"
echo "== the run's target figures (build/bench-report.md)"
node "$here/scripts/bench-report.mjs" "$figures" "$build/bench-report.md" || failed+=("the report")
echo "   (whole run $(((SECONDS - began) / 60)) min)"
# Where the run's time went, the longest sections first: a whole run is meant to stay under 100
# minutes on a quiet 8-core machine.
echo "== the sections by time (seconds)"
printf '%s\n' "${timings[@]}" | sort -t$'\t' -k1,1nr | awk -F'\t' '{ printf "%6d  %s\n", $1, substr($2, 1, 110) }'
if [ ${#failed[@]} -gt 0 ]; then
  echo "!! sections that failed:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
