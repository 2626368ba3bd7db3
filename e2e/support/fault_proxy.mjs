// qiv-lan-fault-proxy (built beside the program, in build/tools) in front of a running main
// PC's hub, for tests that put a lossy network between a counter and its main PC. The proxy
// presents the main PC's own certificate (read from its sandbox with its machine key), so a
// counter that pinned the main PC goes through it unaware. Controls go in one line at a time
// on the proxy's standard input; each waits for the proxy's answer.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { defaultExecutable } from '../host-launcher.mjs';

/** The proxy's executable next to the program under test. */
export function faultProxyExecutable(executable = defaultExecutable) {
  return join(dirname(executable), 'tools', 'qiv-lan-fault-proxy');
}

/**
 * Starts the proxy for the main PC `main` (a started host whose hub has served at least once,
 * so its certificate exists), forwarding to its hub at `upstreamPort`.
 */
export async function startFaultProxy({ main, upstreamPort, executable }) {
  const child = spawn(
    faultProxyExecutable(executable),
    ['--upstream', String(upstreamPort), '--data-dir', main.dirs.data, '--machine-key', main.env.QIV_MACHINE_KEY_FILE],
    { stdio: ['pipe', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  // A control sent after the proxy ended fails through its answer, not as a broken pipe.
  child.stdin.on('error', () => {});
  const exited = new Promise((res) => child.on('exit', (code, signal) => res({ code, signal })));
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const early = [];
  lines.on('line', (line) => (waiting.length > 0 ? waiting.shift().resolve(line) : early.push(line)));
  exited.then(() => {
    for (const w of waiting.splice(0)) w.reject(new Error(`the fault proxy ended: ${stderr}`));
  });
  const nextLine = () =>
    early.length > 0
      ? Promise.resolve(early.shift())
      : new Promise((resolve, reject) => {
          if (child.exitCode !== null || child.signalCode !== null) reject(new Error(`the fault proxy ended: ${stderr}`));
          else waiting.push({ resolve, reject });
        });

  const first = await nextLine();
  const listening = /^listening on 127\.0\.0\.1:(\d+)$/.exec(first);
  if (!listening) throw new Error(`the fault proxy did not start: ${first} ${stderr}`);
  const port = Number(listening[1]);

  // Controls are answered in order; one at a time keeps each answer with its control.
  let queue = Promise.resolve();
  function send(text) {
    const answer = queue.then(async () => {
      child.stdin.write(`${text}\n`);
      const line = await nextLine();
      if (!line.startsWith('ok')) throw new Error(`fault proxy: ${text}: ${line}`);
      return line.slice(2).trim();
    });
    queue = answer.catch(() => {});
    return answer;
  }

  return {
    port,
    /** The address a counter is given to reach the main PC through the proxy. */
    address: `127.0.0.1:${port}`,
    /** Everything passes again: new connections are accepted, no size rule, no delay. */
    pass: () => send('pass').then(() => undefined),
    /** Closes the port to new connections; open ones go on. */
    refuse: () => send('refuse').then(() => undefined),
    /** Resets every open connection. */
    reset: () => send('reset').then(() => undefined),
    /** Requests of more than `bytes` pass on and lose their answers (a ping stays smaller). */
    dropAnswersOver: (bytes) => send(`drop-answers-over ${bytes}`).then(() => undefined),
    /** Every request passes on `ms` late. */
    delay: (ms) => send(`delay ${ms}`).then(() => undefined),
    /** New connections go to the hub at `port` (the main PC restarted elsewhere). */
    repoint: (upstream) => send(`upstream ${upstream}`).then(() => undefined),
    /** Connections accepted and requests forwarded so far. */
    async stats() {
      const [accepted, forwarded] = (await send('stats')).split(' ').map(Number);
      return { accepted, forwarded };
    },
    /** Ends the proxy (its standard input closes); safe to call twice. */
    async stop() {
      child.stdin.end();
      return exited;
    },
    stderr: () => stderr,
  };
}
