// The private mDNS responder (libs/lan/testing/mdns-fixture.sh, the one script every test suite
// uses) for Vitest and browser tests: a system bus of its own and an Avahi daemon confined to a
// network namespace with loopback only. Give a host its bus (`DBUS_SYSTEM_BUS_ADDRESS` =
// `busAddress`) to let it advertise and browse there. It needs root: `mdnsFixtureUnavailable()`
// says why it cannot run here; tests fail with that text rather than pass without it. One runs
// at a time on a machine.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'libs', 'lan', 'testing', 'mdns-fixture.sh');

/** Why the private responder cannot run on this machine, or null when it can. */
export function mdnsFixtureUnavailable() {
  if (process.getuid?.() !== 0) {
    return 'the private mDNS responder needs root (a network namespace and a system bus of its own)';
  }
  if (!existsSync('/usr/sbin/avahi-daemon')) return 'avahi-daemon is not installed (package avahi-daemon)';
  if (!existsSync('/usr/bin/dbus-daemon')) return 'dbus-daemon is not installed (package dbus)';
  return null;
}

function run(args) {
  try {
    return execFileSync(script, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  } catch (e) {
    throw new Error(`mdns-fixture.sh ${args[0]} failed: ${e.stderr ?? e.message}`);
  }
}

/**
 * Starts the responder (`secondAddress`, e.g. "10.77.0.1/24": a second interface holding it).
 * Answers { dir, busAddress, env, stop() }.
 */
export function startMdnsFixture({ secondAddress } = {}) {
  // Under /tmp: the bus socket's path must stay short.
  const dir = mkdtempSync('/tmp/qiv-mdns-');
  let busAddress;
  try {
    busAddress = run(['start', dir, ...(secondAddress === undefined ? [] : [secondAddress])]);
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  let stopped = false;
  return {
    dir,
    busAddress,
    /** What a program needs to use this responder. */
    env: { DBUS_SYSTEM_BUS_ADDRESS: busAddress },
    /** Stops both daemons by process id, deletes the namespace and the folder; safe to call twice. */
    stop() {
      if (stopped) return;
      stopped = true;
      try {
        run(['stop', dir]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}
