// Starts the built program in serve mode for page and browser tests: fresh private folders
// for data, config, state, runtime and home, a test-settings file, a loopback stand-in for the
// network-time sites, a LAN hub on loopback only, and nothing announced on the network. Vitest and the browser tests both
// use this one launcher.
import { spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { cpSync, existsSync, mkdtempSync, mkdirSync, readFileSync, symlinkSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..');
export const defaultExecutable = process.env.QIV_EXECUTABLE ?? join(repoRoot, 'build', 'qiv-pos-test');

const fixtures = join(here, 'fixtures');
/** The test CA that signed the time stand-in's certificate (for 127.0.0.1). */
export const timeStandInCaFile = join(fixtures, 'network-time-ca.pem');

/**
 * Starts an HTTPS server on 127.0.0.1 (random port) with the test CA's certificate for that
 * address, answering through `handler`. Answers { origin, server, close() }: `server` for a
 * stand-in that watches connections or tunes keep-alive; close is safe to call twice.
 */
export async function startLoopbackHttps(handler) {
  const server = createServer(
    {
      key: readFileSync(join(fixtures, 'network-time-server.key')),
      cert: readFileSync(join(fixtures, 'network-time-server.pem')),
    },
    handler,
  );
  await new Promise((res, rej) => {
    server.once('error', rej);
    server.listen(0, '127.0.0.1', res);
  });
  // A test that forgets to stop its host or feed must not hang on the server.
  server.unref();
  let closed = null;
  return {
    origin: `https://127.0.0.1:${server.address().port}`,
    server,
    close() {
      closed ??= new Promise((res) => {
        server.close(() => res());
        server.closeAllConnections();
      });
      return closed;
    },
  };
}

/**
 * Starts an HTTPS server on 127.0.0.1 (random port) that answers every request with a Date
 * header of this machine's clock, so the program's network-time probe never leaves the
 * machine. Its certificate comes from the test CA in fixtures/.
 */
export async function startTimeStandIn() {
  let requests = 0;
  const { origin, close } = await startLoopbackHttps((req, res) => {
    requests += 1;
    res.writeHead(200, { Date: new Date().toUTCString(), 'Content-Length': '0' });
    res.end();
  });
  const url = `${origin}/`;
  return {
    url,
    caFile: timeStandInCaFile,
    requests: () => requests,
    /** The test setting that points the probe here. */
    networkTimeSetting: () => ({ sites: [url, url, url], timeoutMs: 2000, caFile: timeStandInCaFile }),
    close,
  };
}

/**
 * Writes the facts a machine is known by under `root`, as the program reads them under "/": a
 * machine-id and a root file system UUID of its own, and a common hardware text. Programs given
 * different roots are different PCs to each other (their machine codes share no two parts).
 */
export function writeMachineFacts(root) {
  const write = (file, text) => {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), text);
  };
  write('etc/machine-id', `${randomBytes(16).toString('hex')}\n`);
  write('proc/cpuinfo', 'processor\t: 0\nmodel name\t: Test CPU\n');
  write('sys/class/dmi/id/board_vendor', 'Test Boards\n');
  write('sys/class/dmi/id/board_name', 'Sandbox\n');
  write('proc/self/mountinfo', '22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n');
  mkdirSync(join(root, 'dev', 'disk', 'by-uuid'), { recursive: true });
  symlinkSync('../../sda1', join(root, 'dev', 'disk', 'by-uuid', randomUUID()));
}

/**
 * Makes the isolated folders one run of the program uses: in a fresh temporary folder, or under
 * `root` when given (a store kept from one run to the next, e.g. the benchmarks'). A new sandbox
 * gets machine facts of its own (`machine`), kept from one run to the next; one made before
 * them keeps this machine's, so a kept store still knows the machine it was made on.
 */
export function makeSandbox(root = mkdtempSync(join(tmpdir(), 'qiv-host-'))) {
  const fresh = !existsSync(join(root, 'data'));
  const dirs = {
    root,
    data: join(root, 'data'),
    home: join(root, 'home'),
    config: join(root, 'config'),
    state: join(root, 'state'),
    xdgData: join(root, 'xdg-data'),
    runtime: join(root, 'runtime'),
    downloads: join(root, 'home', 'Downloads'),
  };
  const machine = join(root, 'machine');
  if (fresh && !existsSync(machine)) writeMachineFacts(machine);
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  if (existsSync(machine)) dirs.machine = machine;
  // Named as the desktop names it, so the program finds its Downloads folder there.
  writeFileSync(join(dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return dirs;
}

/**
 * A sandbox in `root` (a fresh temporary folder by default) holding a copy of the store kept in
 * the sandbox `from`: its data, the state with the machine key that opens it, and its machine
 * facts, so that the copy starts as the PC that made the store and not as another PC taking the
 * main PC's place. Links are copied as they stand: the facts' link to the root file system's
 * device is relative to the facts' own folder, and made absolute it would name the original's.
 */
export function copySandbox(from, root = mkdtempSync(join(tmpdir(), 'qiv-host-'))) {
  for (const part of ['data', 'state', 'machine']) {
    if (existsSync(join(from, part))) cpSync(join(from, part), join(root, part), { recursive: true, verbatimSymlinks: true });
  }
  return makeSandbox(root);
}

/**
 * The program's environment: the sandbox folders, the test settings, CUPS_SERVER at a socket
 * in the sandbox where nothing listens, so no test reaches this machine's print scheduler, and
 * the system bus at another such socket, so no test announces the hub on the machine's network.
 * `extra` adds or replaces (CUPS_SERVER with the private scheduler's socket, the bus with a
 * private one), undefined removes.
 */
export function sandboxEnv(dirs, settingsFile, extra = {}) {
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    // The program's local day is Pakistan's in every test, whatever this machine's zone.
    TZ: 'Asia/Karachi',
    HOME: dirs.home,
    QIV_DATA_DIR: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_STATE_HOME: dirs.state,
    XDG_DATA_HOME: dirs.xdgData,
    XDG_RUNTIME_DIR: dirs.runtime,
    QIV_MACHINE_KEY_FILE: join(dirs.state, 'machine.key'),
    QIV_LAN_PORT: '0',
    QIV_TEST_SETTINGS: settingsFile,
    CUPS_SERVER: join(dirs.runtime, 'no-scheduler.sock'),
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(dirs.runtime, 'no-system-bus.sock')}`,
    ...extra,
  };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  return env;
}

/**
 * Starts the program and waits for its serve line.
 * options: { executable, settings (object merged into the test settings; its networkTime
 * replaces the stand-in's), env (extra or undefined to remove), dirs (reuse a sandbox), args,
 * timeStandIn (false: start no network-time stand-in), cupsServer (the print scheduler's
 * socket, e.g. the private scheduler's; by default one where nothing listens),
 * onServeLine (called with the URL of each later serve line: the program restarted itself) }
 */
export async function startHost(options = {}) {
  const dirs = options.dirs ?? makeSandbox();
  const timeStandIn = options.timeStandIn === false ? null : await startTimeStandIn();
  const settingsFile = join(dirs.root, 'test-settings.json');
  const settings = {
    // The hub serves counters on loopback only; a test may name another address.
    lanBindAddress: '127.0.0.1',
    // Each sandbox is a PC of its own, so that two programs here can be a main PC and a counter.
    ...(dirs.machine ? { machineFactsRoot: dirs.machine } : {}),
    ...(timeStandIn ? { networkTime: timeStandIn.networkTimeSetting() } : {}),
    ...(options.settings ?? {}),
  };
  writeFileSync(settingsFile, JSON.stringify(settings));
  const env = sandboxEnv(dirs, settingsFile, {
    ...(options.cupsServer ? { CUPS_SERVER: options.cupsServer } : {}),
    ...options.env,
  });
  const child = spawn(options.executable ?? defaultExecutable, ['--serve', '--port', '0', ...(options.args ?? [])], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((res) => child.on('exit', (code, signal) => res({ code, signal })));
  exited.then(() => timeStandIn?.close());
  // Every serve line, in order: the first is the start's; a later one comes from the same
  // process after it restarted itself (an installed update), and goes to onServeLine.
  const serveLine = /serving on (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64})\n/g;
  let servedLines = 0;
  let firstServeLine = null;
  child.stdout.on('data', (d) => {
    stdout += d;
    const lines = [...stdout.matchAll(serveLine)].map((m) => m[1]);
    for (; servedLines < lines.length; servedLines += 1) {
      if (servedLines === 0) firstServeLine?.(lines[0]);
      else options.onServeLine?.(lines[servedLines]);
    }
  });
  const url = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`no serve line within 20 s; stderr: ${stderr}`)), 20000);
    firstServeLine = (line) => {
      clearTimeout(timer);
      res(line);
    };
    child.on('exit', (code) => {
      clearTimeout(timer);
      rej(new Error(`program exited with ${code} before serving; stderr: ${stderr}`));
    });
  }).catch(async (e) => {
    await timeStandIn?.close();
    throw e;
  });
  const m = /:(\d+)\/#token=([0-9a-f]{64})/.exec(url);
  const port = Number(m[1]);
  const token = m[2];
  const origin = `http://127.0.0.1:${port}`;

  async function call(command, args = {}, init = {}) {
    const res = await fetch(`${origin}/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qiv-Token': token, ...(init.headers ?? {}) },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    let body = null;
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
    return { status: res.status, body };
  }

  /** Calls a command and answers its value, or throws exactly its failure value. */
  async function invoke(command, args = {}) {
    const { status, body } = await call(command, args);
    if (status !== 200) throw new Error(`HTTP ${status}: ${JSON.stringify(body)}`);
    if ('ok' in body) return body.ok;
    throw body.err;
  }

  async function stop(signal = 'SIGTERM') {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    const result = await exited;
    await timeStandIn?.close();
    return result;
  }

  function cleanup() {
    rmSync(dirs.root, { recursive: true, force: true });
  }

  return {
    url,
    origin,
    port,
    token,
    dirs,
    env,
    child,
    exited,
    timeStandIn,
    call,
    invoke,
    stop,
    cleanup,
    stderr: () => stderr,
  };
}
