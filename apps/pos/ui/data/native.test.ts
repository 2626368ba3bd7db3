import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHost, type Host } from '../../../../e2e/host-launcher.mjs';
import { httpTransport, invokeNative, readServeToken, setTransport } from './native';

describe('invokeNative against the serve host', () => {
  let host: Host;

  beforeAll(async () => {
    host = await startHost();
    const fetchWithOrigin: typeof fetch = (input, init) => fetch(`${host.origin}${String(input)}`, init);
    setTransport(httpTransport(host.token, fetchWithOrigin));
  });

  afterAll(async () => {
    setTransport(null);
    await host?.stop();
    host?.cleanup();
  });

  it('resolves with the command value', async () => {
    const info = await invokeNative<{ version: string; machineId: string }>('app_info');
    expect(info.version).toBe('0.2.4');
    expect(info.machineId).toMatch(/^M1(-[0-9a-f]{16}){3}$/);
  });

  it('rejects with exactly the plain text of an argument error', async () => {
    await expect(invokeNative('autostart_set', { enabled: 'true' })).rejects.toBe(
      'invalid args `enabled` for command `autostart_set`: invalid type: string "true", expected a boolean',
    );
    await expect(invokeNative('App_Info')).rejects.toBe('Command App_Info not found');
  });

  it('rejects with exactly the {code, message} object of a command error', async () => {
    const failure = await invokeNative('tax_rules_sync').catch((e: unknown) => e);
    expect(Object.keys(failure as object)).toEqual(['code', 'message']);
    expect((failure as { code: string }).code).toMatch(/^[A-Z_]+$/);
  });
});

describe('readServeToken', () => {
  it('takes the token from the fragment, keeps it for the tab and clears the address', () => {
    const store = new Map<string, string>();
    const replaced: string[] = [];
    const win = {
      location: { hash: `#token=${'ab'.repeat(32)}`, pathname: '/app/sell', search: '' },
      sessionStorage: {
        getItem: (k: string) => store.get(k) ?? null,
        setItem: (k: string, v: string) => void store.set(k, v),
      },
      history: { replaceState: (_s: unknown, _t: string, url: string) => void replaced.push(url) },
    } as unknown as Window;
    expect(readServeToken(win)).toBe('ab'.repeat(32));
    expect(replaced).toEqual(['/app/sell']);
    (win.location as { hash: string }).hash = '';
    expect(readServeToken(win)).toBe('ab'.repeat(32));
  });
});
