// A loopback HTTPS stand-in for the maker's update feed: it answers the manifest that offers
// one version, signed with a minisign key made for the run, and records every path asked for.
// The certificate is the time stand-in's (127.0.0.1, signed by the fixtures' test CA). Without
// an installer the installer path is not served, so a download that got that far fails instead
// of installing.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startLoopbackHttps, timeStandInCaFile } from '../host-launcher.mjs';

/** A fresh minisign key pair and the signature of `body`, both as the manifest and settings carry them. */
function signWithNewKey(body) {
  const dir = mkdtempSync(join(tmpdir(), 'qiv-feed-'));
  try {
    const pub = join(dir, 'feed.pub');
    const key = join(dir, 'feed.key');
    const file = join(dir, 'installer');
    const quiet = { stdio: ['ignore', 'ignore', 'pipe'] };
    execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], quiet);
    writeFileSync(file, body);
    execFileSync('minisign', ['-S', '-s', key, '-m', file, '-x', `${file}.minisig`], quiet);
    return {
      pubkey: readFileSync(pub).toString('base64'),
      signature: readFileSync(`${file}.minisig`).toString('base64'),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Starts the feed offering `version` with release `notes`, and `installer` (bytes, signed here)
 * when given, sent with or without a Content-Length. Answers { updaterSetting(), paths(), close() }:
 * the test setting that points a test build's updater here, and the paths requested so far.
 */
export async function startUpdateFeed({ version, notes = '', installer = null, withLength = true }) {
  const requested = [];
  const { pubkey, signature } = signWithNewKey(installer ?? `#!/bin/sh\necho ${version}\n`);
  const server = await startLoopbackHttps((req, res) => {
    requested.push(req.url);
    if (req.url === '/qiv-pos' && installer !== null) {
      // Without a length the end of the body is the end of the connection.
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        Connection: 'close',
        ...(withLength ? { 'Content-Length': installer.length } : {}),
      });
      res.end(installer);
      return;
    }
    if (req.url !== '/latest.json') {
      res.writeHead(404, { 'Content-Length': '0' });
      res.end();
      return;
    }
    const manifest = JSON.stringify({
      version,
      notes,
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${server.origin}/qiv-pos`, signature } },
    });
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(manifest) });
    res.end(manifest);
  });
  return {
    updaterSetting: () => ({ endpoint: `${server.origin}/latest.json`, pubkey, caFile: timeStandInCaFile }),
    paths: () => [...requested],
    close: server.close,
  };
}
