// The application store's actions, and the page-storage pieces it leans on.
import { beforeEach, describe, expect, it } from 'vitest';

import type { SessionUser } from './session_user';
import { cartMirrorKey, loadCartMirror, saveCartMirror } from '../storage/cart_mirror';
import { memoryStorage } from '../storage/page_storage';
import { appStore } from './app_store';
import { autosaveCartIdFor, rememberAutosaveCart } from './autosave_cart';
import { sameCounterStatus, type CounterStatus } from './counter_status';

const user: SessionUser = {
  id: 'u-1',
  name: 'Sara',
  username: 'sara',
  role: 'cashier',
  maxDiscountBps: 0,
  canTransfers: false,
  autoLockMinutes: null,
  theme: null,
};

const status: CounterStatus = {
  mode: 'counter',
  deviceId: 'd-1',
  connected: true,
  error: null,
  clockOffsetMs: 1_000,
  latencyMs: 40,
};

describe('AppStore', () => {
  beforeEach(() => {
    appStore.setState({ session: null, locked: false, tour: false, counter: null, dataVersion: 0 });
  });

  it('locks only a session, and signing out forgets the session, lock, tour and autosave cart', () => {
    appStore.getState().lock();
    expect(appStore.getState().locked).toBe(false);
    appStore.getState().signIn(user);
    appStore.getState().startTour();
    appStore.getState().lock();
    expect(appStore.getState()).toMatchObject({ session: user, locked: true, tour: true });
    rememberAutosaveCart('u-1', 'cart-1');
    expect(autosaveCartIdFor('u-2')).toBeNull();
    appStore.getState().signOut();
    expect(appStore.getState()).toMatchObject({ session: null, locked: false, tour: false });
    expect(autosaveCartIdFor('u-1')).toBeNull();
  });

  it('keeps the counter record through small latency and offset changes', () => {
    appStore.getState().setCounter(status);
    const kept = appStore.getState().counter;
    appStore.getState().setCounter({ ...status, latencyMs: 55, clockOffsetMs: 1_800 });
    expect(appStore.getState().counter).toBe(kept);
    appStore.getState().setCounter({ ...status, latencyMs: 60 });
    expect(appStore.getState().counter).toMatchObject({ latencyMs: 60 });
  });

  it.each([
    ['latency both null', { latencyMs: null }, { latencyMs: null }, true],
    ['latency null and a number', { latencyMs: null }, { latencyMs: 1 }, false],
    ['offset 999 apart', { clockOffsetMs: 0 }, { clockOffsetMs: 999 }, true],
    ['offset 1000 apart', { clockOffsetMs: 0 }, { clockOffsetMs: 1_000 }, false],
    ['another key changed', { connected: true }, { connected: false }, false],
    ['an extra key', {}, { retryAt: null }, false],
  ])('sameCounterStatus: %s', (_name, a, b, same) => {
    expect(sameCounterStatus({ ...status, ...a }, { ...status, ...b })).toBe(same);
  });
});

describe('cart mirror', () => {
  it('reads back what it wrote, removes on null, and counts damaged JSON as none', () => {
    const storage = memoryStorage();
    saveCartMirror('d-1', 'u-1', { lines: [1] }, storage);
    expect(loadCartMirror('d-1', 'u-1', storage)).toEqual({ lines: [1] });
    saveCartMirror('d-1', 'u-1', null, storage);
    expect(storage.entries.has(cartMirrorKey('d-1', 'u-1'))).toBe(false);
    storage.setItem('qiv.cart.d-1.u-1', '{"lines":');
    expect(loadCartMirror('d-1', 'u-1', storage)).toBeNull();
  });
});
