// How long a counter takes to reach its main PC again once the main PC is back, in two
// programs on this machine: back at the same address (the main PC's hub on a fixed port), and
// back at a new port, which the counter finds by itself over the private mDNS responder
// (skipped, saying why, without root). The main PC stays away `awayMs` first, so the counter
// is well into its back-off; each figure runs from the main PC serving again to the first
// lan_status that shows the counter connected (asked every 10 ms).
//   node lan_return_bench.mjs <qiv-pos-test> [awayMs] [rounds] [--figures=FILE]
// --figures appends each median as a JSON line for the run's closing table (scripts/bench-report.mjs).
import { appendFileSync } from 'node:fs';
import { createServer } from 'node:net';

import { startCounterHost, startMainHost } from '../../../e2e/support/lan_hosts.mjs';
import { mdnsFixtureUnavailable, startMdnsFixture } from '../../../e2e/support/mdns_fixture.mjs';

const args = process.argv.slice(2);
const [executable, awayArg = '5000', roundsArg = '3'] = args.filter((a) => !a.startsWith('--'));
const figuresFile = args.find((a) => a.startsWith('--figures='))?.slice('--figures='.length);
if (executable === undefined) {
  console.error('usage: lan_return_bench.mjs <qiv-pos-test> [awayMs] [rounds] [--figures=FILE]');
  process.exit(2);
}
const awayMs = Number(awayArg);
const rounds = Number(roundsArg);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** One figure of the run's table, when --figures names its file. */
function figure(f) {
  if (figuresFile !== undefined) appendFileSync(figuresFile, `${JSON.stringify({ section: 'LAN return', unit: 'ms', ...f })}\n`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function untilConnected(counter, address) {
  const deadline = Date.now() + 120_000;
  for (;;) {
    const s = await counter.host.invoke('lan_status');
    if (s.mode === 'counter' && s.connected && s.mainAddress === address) return;
    if (Date.now() > deadline) throw new Error(`the counter never connected: ${JSON.stringify(s)}`);
    await sleep(10);
  }
}

async function measure(label, env) {
  const hostOptions = { executable, env };
  const main = await startMainHost({ hostOptions });
  let counter;
  try {
    counter = await startCounterHost(main, { deviceName: 'Till 1', hostOptions });
    const figures = [];
    for (let i = 0; i < rounds; i++) {
      await main.host.stop();
      await sleep(awayMs);
      await main.restart();
      const back = performance.now();
      await untilConnected(counter, main.address);
      figures.push(performance.now() - back);
    }
    figures.sort((a, b) => a - b);
    const median = figures[figures.length >> 1];
    console.log(`${label}: ${figures.map((f) => f.toFixed(0)).join(' ')} ms (median ${median.toFixed(0)} ms, away ${awayMs} ms)`);
    figure({ figure: `a counter connected again, ${label}, median`, value: median });
  } finally {
    await counter?.close();
    await main.close();
  }
}

await measure('back at the same address', { QIV_LAN_PORT: String(await freePort()) });
const unavailable = mdnsFixtureUnavailable();
if (unavailable) {
  console.log(`back at a new port, found over mDNS: skipped (${unavailable})`);
  figure({ figure: 'a counter connected again, back at a new port, found over mDNS, median', missing: `skipped (${unavailable})` });
} else {
  const mdns = startMdnsFixture();
  try {
    await measure('back at a new port, found over mDNS', mdns.env);
  } finally {
    mdns.stop();
  }
}
