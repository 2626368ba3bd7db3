// The private print scheduler (cups-fixture.sh beside this file, the one script every test
// suite uses) for Vitest and browser tests: a cupsd of its own in a fresh temporary folder with
// raw queues that capture each job's bytes and title to files there. Give the host its socket
// (`startHost({ cupsServer: cups.socket })`) and read what the queues received. cupsd needs
// root: `cupsFixtureUnavailable()` says why it cannot run here, and tests skip with that text.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), 'cups-fixture.sh');

/** Why the private scheduler cannot run on this machine, or null when it can. */
export function cupsFixtureUnavailable() {
  if (process.getuid?.() !== 0) return 'the private print scheduler (cupsd) needs root';
  if (!existsSync('/usr/sbin/cupsd')) return 'cupsd is not installed (package cups-daemon)';
  return null;
}

function run(args) {
  try {
    return execFileSync(script, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (e) {
    throw new Error(`cups-fixture.sh ${args[0]} failed: ${e.stderr ?? e.message}`);
  }
}

function readOr(file, empty) {
  return existsSync(file) ? readFileSync(file) : empty;
}

/**
 * Starts the scheduler with raw `queues` (and `defaultQueue` as the scheduler's default).
 * Answers { dir, socket, env, addQueue(name), setDefault(name), capturePath(queue),
 * captured(queue), titles(queue), waitForJobs(queue, count), stop() }.
 */
export async function startCupsFixture({ queues = [], defaultQueue } = {}) {
  // Under /tmp, whose parents the backend (running as lp) can pass through.
  const dir = mkdtempSync('/tmp/qiv-cups-');
  let running = false;
  try {
    run(['start', dir]);
    running = true;
    for (const q of queues) run(['add-queue', dir, q]);
    if (defaultQueue !== undefined) run(['set-default', dir, defaultQueue]);
  } catch (e) {
    if (running) run(['stop', dir]);
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const env = Object.fromEntries(
    run(['client-env', dir])
      .trim()
      .split('\n')
      .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
  );
  const capturePath = (queue) => join(dir, 'capture', queue);
  const titles = (queue) => {
    const text = readOr(`${capturePath(queue)}.title`, Buffer.alloc(0)).toString('utf8');
    return text === '' ? [] : text.replace(/\n$/, '').split('\n');
  };
  let stopped = false;
  return {
    dir,
    socket: env.CUPS_SERVER,
    /** What a client needs besides no LPDEST/PRINTER: CUPS_SERVER, and lpoptions folders of its own. */
    env,
    addQueue: (name) => void run(['add-queue', dir, name]),
    setDefault: (name) => void run(['set-default', dir, name]),
    capturePath,
    /** The bytes of every job the queue has finished, in order. */
    captured: (queue) => readOr(capturePath(queue), Buffer.alloc(0)),
    /** The title of every job the queue has finished, in order (written once its bytes are). */
    titles,
    /** Resolves once `count` jobs of the queue have finished; rejects when they never do. */
    async waitForJobs(queue, count, patienceMs = 60000) {
      const deadline = Date.now() + patienceMs;
      while (titles(queue).length < count) {
        if (Date.now() > deadline) throw new Error(`${queue}: ${titles(queue).length} of ${count} jobs arrived`);
        await new Promise((res) => setTimeout(res, 20));
      }
    },
    /** Stops the scheduler by its process id and removes its folder; safe to call twice. */
    stop() {
      if (stopped) return;
      stopped = true;
      run(['stop', dir]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
