// The main PC's hub in the real program, with a counter stood in by Node in a second process:
// startup starts it on loopback, the counter pairs with a code the owner reads out and pins the
// certificate it was served, then says hello, reads, writes once per request id and calls a
// main-PC command; a port someone else holds keeps the hub down until a retry finds it free.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startHost, type Host, type HostOptions } from '../../../../e2e/host-launcher.mjs';
import {
  fakeCounterRequest,
  migrationsFingerprint,
  pairFakeCounter,
  shortFingerprint,
  type FakeCounterCredentials,
} from '../../../../e2e/support/fake_counter.mjs';

interface MainStatus {
  mode: 'main';
  listening: boolean;
  port: number | null;
  addresses: string[];
  error: string | null;
}

/** Whether this process listens on `port` on 127.0.0.1 and nowhere else, as the kernel lists it. */
function listensOnLoopbackOnly(port: number): boolean {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  const listening = ['/proc/net/tcp', '/proc/net/tcp6']
    .flatMap((file) => readFileSync(file, 'utf8').split('\n').slice(1))
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length > 3 && f[3] === '0A' && f[1].endsWith(`:${hexPort}`))
    .map((f) => f[1].split(':')[0]);
  return listening.length === 1 && listening[0] === '0100007F';
}

/** Gives the fresh program a store, as the first-run screen does, and opens it. */
async function openStore(host: Host): Promise<string> {
  const storeId = randomUUID();
  await host.invoke('db_batch', { steps: [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [storeId] }] });
  expect(await host.invoke('startup')).toEqual({ status: 'ready', storeId });
  return storeId;
}

async function startProgram(options?: HostOptions): Promise<Host & { close(): Promise<void> }> {
  const host = await startHost(options);
  return Object.assign(host, {
    async close() {
      await host.stop();
      host.cleanup();
    },
  });
}

function holdPort(port = 0): Promise<Server> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

describe("the main PC's hub", () => {
  let host: Host & { close(): Promise<void> };
  let storeId: string;
  let status: MainStatus;
  let counter: FakeCounterCredentials;

  beforeAll(async () => {
    host = await startProgram();
  });
  afterAll(async () => {
    await host?.close();
  });

  it('is not started while no store is open; startup with a store serves counters on loopback', async () => {
    expect(await host.invoke('startup')).toEqual({ status: 'noStore' });
    expect(await host.invoke('lan_status')).toEqual({ mode: 'single' });
    expect(await host.invoke('lan_retry_hub')).toEqual({ mode: 'single' });

    storeId = await openStore(host);
    expect(await host.invoke('lan_mode')).toBe('main');
    status = await host.invoke<MainStatus>('lan_status');
    expect(status).toEqual({ mode: 'main', listening: true, port: expect.any(Number), addresses: expect.any(Array), error: null });
    expect(status.port).not.toBe(0);
    expect(listensOnLoopbackOnly(status.port as number)).toBe(true);
  });

  it('pairs a counter with a code from lan_pairing_code, and the counter pins the certificate it was served', async () => {
    const port = status.port as number;
    const code = await host.invoke<{ code: string; fingerprint: string }>('lan_pairing_code');
    const paired = await pairFakeCounter({ port, code: code.code, name: 'Till 1' });
    expect(paired).toMatchObject({ storeId, deviceId: expect.any(String), deviceSecret: expect.any(String) });
    // What the owner reads on the main PC is what the counter pinned.
    expect(shortFingerprint(paired.serverCertSha256)).toBe(code.fingerprint);
    counter = { port, pin: paired.serverCertSha256, deviceId: paired.deviceId, deviceSecret: paired.deviceSecret };

    // The code is used up, and a server with another certificate is refused before anything is sent.
    await expect(pairFakeCounter({ port, code: code.code, name: 'Till 2' })).rejects.toMatchObject({ code: 'LAN_BAD_CODE' });
    await expect(fakeCounterRequest({ ...counter, pin: '0'.repeat(64) }, '/v1/hello', {})).rejects.toThrow(/pin mismatch/);

    expect(await host.invoke('lan_counters_seen')).toEqual([
      { deviceId: paired.deviceId, lastSeenAt: expect.any(Number), lastAddress: '127.0.0.1' },
    ]);
  });

  it('answers the paired counter: hello, a read, a write applied once under a repeated id, a call', async () => {
    const hello = await fakeCounterRequest(counter, '/v1/hello', { appVersion: '0.2.4', migrationsSha256: migrationsFingerprint() });
    expect(hello.status).toBe(200);
    expect(hello.body).toEqual({
      serverTimeMs: expect.any(Number),
      mainVersion: '0.2.4',
      storeId,
      deviceId: counter.deviceId,
      deviceName: 'Till 1',
      mainName: 'Main PC',
    });
    expect(hello.headers['x-qiv-server-time']).toMatch(/^-?\d+$/);

    const read = { sql: 'SELECT name, kind FROM devices WHERE id = ?', params: [counter.deviceId], method: 'get' };
    const query = await fakeCounterRequest(counter, '/v1/query', read);
    expect(query.status).toBe(200);
    expect(query.body).toEqual(await host.invoke('db_query', read));

    const insert = {
      requestId: '0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b',
      steps: [
        {
          sql: 'INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)',
          params: ['cust-till-1', storeId, 'Ali', 1, 1],
        },
      ],
    };
    const first = await fakeCounterRequest(counter, '/v1/batch', insert);
    const again = await fakeCounterRequest(counter, '/v1/batch', insert);
    expect([first.status, first.body]).toEqual([200, [1]]);
    expect([again.status, again.body]).toEqual([200, [1]]);
    expect(await host.invoke('db_query', { sql: "SELECT count(*) FROM customers WHERE id = 'cust-till-1'", params: [], method: 'get' })).toEqual([1]);

    const backups = await fakeCounterRequest(counter, '/v1/call', { command: 'list_backups', args: {} });
    expect([backups.status, backups.body]).toEqual([200, await host.invoke('list_backups')]);
    const refused = await fakeCounterRequest(counter, '/v1/call', { command: 'startup', args: {} });
    expect(refused.status).toBeGreaterThanOrEqual(400);
    expect(refused.body).toEqual({ code: 'MAIN_PC_ONLY', message: 'This is done on the main PC' });
  });

  it('keeps the same hub and port through a second startup', async () => {
    expect(await host.invoke('startup')).toEqual({ status: 'ready', storeId });
    expect(await host.invoke('lan_status')).toEqual(status);
    expect((await fakeCounterRequest(counter, '/v1/query', { sql: 'SELECT 1', params: [], method: 'get' })).status).toBe(200);
  });
});

describe('a hub port held by another program', () => {
  it('leaves the main PC not listening with the error until lan_retry_hub finds the port free', async () => {
    const held = await holdPort();
    const port = (held.address() as { port: number }).port;
    const host = await startProgram({ env: { QIV_LAN_PORT: String(port) } });
    try {
      expect(await host.invoke('startup')).toEqual({ status: 'noStore' });
      await openStore(host);
      const why = `io error: port ${port}: Address already in use`;
      expect(await host.invoke('lan_status')).toEqual({ mode: 'main', listening: false, port: null, addresses: [], error: why });
      expect(readFileSync(join(host.dirs.data, 'logs', 'app.log'), 'utf8')).toContain(
        ` ERROR qiv::lan: cannot serve counters on port ${port}: ${why}\n`,
      );
      // Still taken: the same answer.
      expect(await host.invoke('lan_retry_hub')).toEqual({ mode: 'main', listening: false, port: null, addresses: [], error: why });

      await new Promise<void>((resolve) => held.close(() => resolve()));
      const retried = await host.invoke<MainStatus>('lan_retry_hub');
      expect(retried).toEqual({ mode: 'main', listening: true, port, addresses: expect.any(Array), error: null });
      expect(listensOnLoopbackOnly(port)).toBe(true);
    } finally {
      held.close();
      await host.close();
    }
  });
});
