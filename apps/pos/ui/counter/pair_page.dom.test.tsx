// @vitest-environment jsdom
// The pairing screen with the LAN commands answered by the test: who may see it, the found list,
// the address check and its late answers, the confirmation tied to the address typed, the input
// rules, where each refusal shows, and the forget-first step of a counter pairing again.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeCommands, type AppInfo } from '../data';
import { messages } from '../i18n/i18n';
import { appStore, type LanMode } from '../kit/store/app_store';
import type { CertificateFingerprint, FoundMainPc } from './lan_answers';
import { PairPage } from './PairPage';
import { deferred } from '../test_support/deferred';

const MAIN = '192.168.1.10';
const fingerprintOf = (address: string): CertificateFingerprint => ({
  certSha256: `sha-of-${address}`,
  fingerprint: `FP ${address}`,
});
const paired = {
  mode: 'counter',
  deviceId: 'dev-2',
  deviceName: 'Front desk',
  mainName: 'Back office PC',
  mainAddress: MAIN,
  storeName: 'Al Shifa Pharmacy',
  connected: true,
  error: null,
  clockOffsetMs: 0,
  latencyMs: 4,
  fingerprint: `FP ${MAIN}`,
};
// jsdom has no ResizeObserver; the box measures itself with one.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

const refusal = (code: string) => ({ code, message: `native ${code}` });

const TEXT = {
  addressInvalid: "Enter the main PC's address, like 192.168.1.10",
  codeInvalid: 'Enter the 6-digit code shown on the main PC',
  nameInvalid: 'Enter a name for this counter (2 to 40 letters)',
  confirmFirst: "Check the main PC's address and confirm its fingerprint before connecting.",
  generic: 'Something went wrong. Please try again.',
};

interface Replies {
  discover(): Promise<unknown>;
  identify(address: string): Promise<unknown>;
  unpair(): Promise<unknown>;
  pair(): Promise<unknown>;
}

let calls: string[];
let went: string[];
let replies: Replies;

beforeEach(() => {
  calls = [];
  went = [];
  replies = {
    discover: async () => [],
    identify: async (address) => fingerprintOf(address),
    unpair: async () => null,
    pair: async () => paired,
  };
  vi.spyOn(nativeCommands, 'lanDiscover').mockImplementation(() => {
    calls.push('lan_discover');
    return replies.discover();
  });
  vi.spyOn(nativeCommands, 'lanIdentify').mockImplementation((address) => {
    calls.push(`lan_identify ${address}`);
    return replies.identify(address);
  });
  vi.spyOn(nativeCommands, 'lanUnpair').mockImplementation(() => {
    calls.push('lan_unpair');
    return replies.unpair();
  });
  vi.spyOn(nativeCommands, 'lanPair').mockImplementation((address, certSha256, code, deviceName) => {
    calls.push(`lan_pair ${address} ${certSha256} ${code} ${deviceName}`);
    return replies.pair();
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function open(lanMode: LanMode = 'single', problemCode: string | null = null, started = true) {
  appStore.setState({
    appInfo: started ? ({ version: '0.2.4' } as AppInfo) : null,
    lanMode,
    counterProblem: problemCode === null ? null : { code: problemCode, message: 'from the start-up' },
  });
  render(
    <I18nextProvider i18n={messages}>
      <PairPage navigate={(to) => went.push(to)} />
    </I18nextProvider>,
  );
  await act(async () => {});
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const addressInput = () => input("Main PC's address");
const codeInput = () => input('Code from the main PC');
const nameInput = () => input('Name for this counter');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const box = () => screen.queryByRole('checkbox', { name: 'This matches the main PC' });
const shownFingerprint = () => screen.queryByTestId('pair-fingerprint')?.textContent ?? null;

const type = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });
async function click(name: string) {
  await act(async () => fireEvent.click(button(name)));
}
async function checkAddress(address: string) {
  type(addressInput(), address);
  await click('Check the main PC at this address');
}
/** Checked, confirmed and filled in: ready to connect. */
async function fillIn(code = '123456', name = 'Front desk') {
  await checkAddress(MAIN);
  await act(async () => fireEvent.click(box()!));
  type(codeInput(), code);
  type(nameInput(), name);
}
const connect = () => click('Connect');
const submitAnyway = async () => act(async () => fireEvent.submit(screen.getByRole('form')));
const afterDiscover = () => calls.filter((call) => call !== 'lan_discover');

/** The text, and that it is the error line the input points at (or the form's own alert). */
function errorUnder(field: HTMLInputElement | null, text: string) {
  const line = screen.getByText(text);
  expect(line.getAttribute('role')).toBe('alert');
  if (field === null) expect(line.id).toBe('');
  else {
    expect(field.getAttribute('aria-describedby')).toBe(line.id);
    expect(document.activeElement).toBe(field);
  }
}


describe('who sees the pairing screen', () => {
  it.each<[string, LanMode, string | null, boolean, 'away' | 'form' | 'form with Back']>([
    ['a counter that works', 'counter', null, true, 'away'],
    ['a counter on another version', 'counter', 'LAN_VERSION_MISMATCH', true, 'away'],
    ['a counter that cannot reach its main PC', 'counter', 'LAN_UNREACHABLE', true, 'away'],
    ['a page not started yet', 'single', null, false, 'away'],
    ['a removed counter', 'counter', 'LAN_REVOKED', true, 'form'],
    ['an unpaired counter', 'counter', 'LAN_NOT_PAIRED', true, 'form'],
    ['a counter whose main PC answers wrongly', 'counter', 'LAN_WRONG_SERVER', true, 'form'],
    ['a PC without a store', 'single', null, true, 'form with Back'],
    ['a main PC', 'main', null, true, 'form with Back'],
  ])('%s', async (_case, lanMode, problem, started, sees) => {
    await open(lanMode, problem, started);
    expect(went).toEqual(sees === 'away' ? ['/'] : []);
    expect(screen.queryByRole('heading', { name: 'Connect to the main PC' }) !== null).toBe(sees !== 'away');
    expect(screen.queryByRole('button', { name: 'Back to Welcome' }) !== null).toBe(sees === 'form with Back');
    if (sees === 'form with Back') {
      await click('Back to Welcome');
      expect(went).toEqual(['/start']);
    }
  });
});

describe('the pairing form', () => {
  it('searches on entry, shows what answered, and a failed search as none found', async () => {
    const first = deferred<unknown>();
    replies.discover = () => first.promise;
    await open();
    expect(screen.getByText('Searching the network…')).toBeTruthy();
    expect(button('Search again').disabled).toBe(true);

    await act(async () => first.reject(refusal('LAN_NOT_LISTENING')));
    expect(screen.getByText(/^No main PC answered/)).toBeTruthy();

    const found: FoundMainPc = { storeName: 'Al Shifa Pharmacy', mainName: 'Back office PC', address: '192.168.1.20:48620', version: '0.2.4', storeId: 's-1' };
    replies.discover = async () => [found];
    await click('Search again');
    const entry = button('Use Back office PC at 192.168.1.20:48620');
    expect(entry.getAttribute('aria-pressed')).toBe('false');

    await act(async () => fireEvent.click(entry));
    expect(addressInput().value).toBe('192.168.1.20:48620');
    expect(afterDiscover()).toEqual(['lan_identify 192.168.1.20:48620']);
    expect(shownFingerprint()).toBe('FP 192.168.1.20:48620');
    expect(entry.getAttribute('aria-pressed')).toBe('true');
  });

  it.each([
    ['answers', (late: ReturnType<typeof deferred<unknown>>) => late.resolve(fingerprintOf('10.0.0.1'))],
    ['fails', (late: ReturnType<typeof deferred<unknown>>) => late.reject(refusal('LAN_UNREACHABLE'))],
  ])('shows only the latest check, even when an earlier one %s last', async (_case, settleLate) => {
    const held = new Map<string, ReturnType<typeof deferred<unknown>>>();
    replies.identify = (address) => {
      held.set(address, deferred());
      return held.get(address)!.promise;
    };
    replies.discover = async () => [{ storeName: 'Al Shifa Pharmacy', mainName: 'Back office PC', address: '10.0.0.2', version: '0.2.4', storeId: 's-1' }];
    await open();
    // The Check button waits for its answer; a found entry can start the next check meanwhile.
    await checkAddress('10.0.0.1');
    expect(button('Check the main PC at this address').disabled).toBe(true);
    await click('Use Back office PC at 10.0.0.2');
    await act(async () => held.get('10.0.0.2')!.resolve(fingerprintOf('10.0.0.2')));
    await act(async () => settleLate(held.get('10.0.0.1')!));
    expect(shownFingerprint()).toBe('FP 10.0.0.2');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Check the main PC at this address').getAttribute('aria-busy')).toBeNull();
  });

  it('ties the tick to the address: one character off hides it and locks the code, typing it back restores both', async () => {
    await open();
    await fillIn();
    expect([codeInput().disabled, button('Connect').disabled]).toEqual([false, false]);

    type(addressInput(), '192.168.1.1');
    expect(shownFingerprint()).toBeNull();
    expect([codeInput().disabled, button('Connect').disabled]).toEqual([true, true]);
    expect(screen.getByText('Check the main PC and confirm its fingerprint first')).toBeTruthy();

    type(addressInput(), ` ${MAIN} `);
    expect(shownFingerprint()).toBe(`FP ${MAIN}`);
    expect(box()!.getAttribute('aria-checked')).toBe('true');
    expect([codeInput().disabled, button('Connect').disabled]).toEqual([false, false]);
  });

  it.each(['[fe80::1]:5000', 'https://192.168.1.10', 'a b'])('refuses the address %s before any request', async (address) => {
    await open();
    await checkAddress(address);
    errorUnder(addressInput(), TEXT.addressInvalid);
    expect(afterDiscover()).toEqual([]);
  });

  it.each([
    ['code', '12345', TEXT.codeInvalid],
    ['code', '12 3456', TEXT.codeInvalid],
    ['code', 'abcdef', TEXT.codeInvalid],
    ['name', 'A', TEXT.nameInvalid],
  ])('refuses the %s "%s" without sending anything', async (field, value, text) => {
    await open();
    await fillIn(field === 'code' ? value : '123456', field === 'name' ? value : 'Front desk');
    await connect();
    errorUnder(field === 'code' ? codeInput() : nameInput(), text);
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`]);
  });

  it.each(['226 503', '226-503'])('takes the code typed as the main PC shows it, %s, and sends its six digits', async (code) => {
    await open();
    await fillIn(code);
    // The browser stops typing at the field's length: the shown form must fit.
    expect(codeInput().maxLength).toBeGreaterThanOrEqual(code.length);
    await connect();
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`, `lan_pair ${MAIN} sha-of-${MAIN} 226503 Front desk`]);
  });

  it.each([
    ['the box unticked', async () => act(async () => fireEvent.click(box()!))],
    ['the address changed after the check', async () => type(addressInput(), '192.168.1.11')],
  ])('asks to confirm first with %s, and sends nothing', async (_case, spoil) => {
    await open();
    await fillIn();
    await spoil();
    await submitAnyway();
    errorUnder(null, TEXT.confirmFirst);
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`]);
  });

  it.each<[string, 'address' | 'code' | 'name' | 'general', string, boolean]>([
    ['LAN_BAD_CODE', 'code', 'That code is not right or has expired. Check the code on the main PC, or make a new one there.', true],
    ['LAN_TOO_MANY_ATTEMPTS', 'code', 'Too many tries. Wait a minute, make a new code on the main PC, and try again.', true],
    ['LAN_NAME_TAKEN', 'name', 'Another PC in this shop already has this name. Choose another name.', true],
    ['LAN_UNREACHABLE', 'address', "Can't reach the main PC. Check that it is switched on and connected to the shop's network.", true],
    ['LAN_TIMED_OUT', 'address', 'The main PC did not answer in time. Check Settings → Counters on the main PC to see whether this PC was added before trying again.', true],
    ['LAN_WRONG_SERVER', 'address', 'The PC at this address is not the one whose fingerprint you confirmed, so the code was not sent. Check the address, then compare the fingerprint again.', false],
    ['LAN_REMOTE_ERROR', 'general', TEXT.generic, true],
    ['LAN_HAS_STORE', 'general', "This PC already has a pharmacy's data, so it can't become a counter. Use a new PC as the counter.", true],
  ])('shows a pairing refused with %s under the %s', async (code, where, text, identityKept) => {
    replies.pair = async () => Promise.reject(refusal(code));
    await open();
    await fillIn(' 123456 ', ' Front desk ');
    type(addressInput(), ` ${MAIN} `);
    await connect();
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`, `lan_pair ${MAIN} sha-of-${MAIN} 123456 Front desk`]);
    errorUnder({ address: addressInput(), code: codeInput(), name: nameInput(), general: null }[where], text);
    expect(shownFingerprint()).toBe(identityKept ? `FP ${MAIN}` : null);
    expect(box()?.getAttribute('aria-checked') ?? 'gone').toBe(identityKept ? 'true' : 'gone');
    expect(button('Connect').disabled).toBe(!identityKept);
  });

  it.each([
    ['forgets the old pairing once', async () => null],
    ['counts a PC that is no counter any more as forgotten', async () => Promise.reject(refusal('LAN_NOT_A_COUNTER'))],
  ])('on an unpaired counter %s, then pairs', async (_case, unpair) => {
    replies.unpair = unpair;
    replies.pair = async () => Promise.reject(refusal('LAN_BAD_CODE'));
    await open('counter', 'LAN_NOT_PAIRED');
    expect(screen.queryByRole('button', { name: 'Back to Welcome' })).toBeNull();
    await fillIn();
    await connect();
    expect(appStore.getState().lanMode).toBe('single');
    replies.pair = async () => paired;
    await connect();
    const pair = `lan_pair ${MAIN} sha-of-${MAIN} 123456 Front desk`;
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`, 'lan_unpair', pair, pair]);
    expect(screen.getByText('Counter connected')).toBeTruthy();
  });

  it('tries forgetting again after it failed, without pairing in between', async () => {
    replies.unpair = async () => Promise.reject(refusal('LAN_NOT_READY'));
    await open('counter', 'LAN_REVOKED');
    await fillIn();
    await connect();
    errorUnder(null, 'The main PC is still starting. Try again in a moment.');
    expect(appStore.getState().lanMode).toBe('counter');
    replies.unpair = async () => null;
    await connect();
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`, 'lan_unpair', 'lan_unpair', `lan_pair ${MAIN} sha-of-${MAIN} 123456 Front desk`]);
  });

  it('sends one pairing while one runs, shows whom it connected to, then Continue starts the page again', async () => {
    const answer = deferred<unknown>();
    replies.pair = () => answer.promise;
    await open();
    await fillIn();
    await connect();
    expect(button('Connect').getAttribute('aria-busy')).toBe('true');
    await submitAnyway();
    await act(async () => answer.resolve(paired));
    expect(afterDiscover()).toEqual([`lan_identify ${MAIN}`, `lan_pair ${MAIN} sha-of-${MAIN} 123456 Front desk`]);
    expect(screen.queryByRole('form')).toBeNull();
    expect(screen.getByText('Counter connected')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Connected to Back office PC' })).toBeTruthy();
    expect(screen.getByText('Al Shifa Pharmacy · this PC is Front desk')).toBeTruthy();
    expect(screen.getByText(`Main PC's fingerprint: FP ${MAIN}, the one you confirmed.`)).toBeTruthy();
    await click('Continue');
    expect(went).toEqual(['/']);
  });
});
