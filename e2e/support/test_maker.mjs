// The maker's side for serve-host and browser tests: the committed test keys as test-build
// settings, and qiv-test-maker (built beside the program, in build/tools) to sign reset codes,
// key releases and files with the test vendor key.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { defaultExecutable, repoRoot } from '../host-launcher.mjs';

const keysDir = join(repoRoot, 'libs', 'core', 'testing', 'keys');

function publicKey(file) {
  return readFileSync(join(keysDir, file), 'utf8').trim();
}

/** The test settings that make a test build trust the test keys: `startHost({ settings: testKeySettings() })`. */
export function testKeySettings() {
  return {
    keys: {
      vendor: publicKey('test_vendor_ed25519_public.hex'),
      escrow: publicKey('test_escrow_x25519_public.hex'),
    },
  };
}

/** Runs qiv-test-maker (next to the executable under test) and answers the text it printed. */
export function testMaker(args, executable = defaultExecutable) {
  const tool = join(dirname(executable), 'tools', 'qiv-test-maker');
  return execFileSync(tool, args, { encoding: 'utf8' }).trim();
}

/** A reset code for this PC and store, valid for an hour unless `expires` says otherwise. */
export function makerResetCode({ storeId, machineId, nonce, expires = Date.now() + 3_600_000, extra = [] }) {
  return testMaker([
    'reset-code',
    '--store', storeId,
    '--machine', machineId,
    '--nonce', nonce,
    '--expires', String(expires),
    '--issued', String(Date.now()),
    ...extra,
  ]);
}
