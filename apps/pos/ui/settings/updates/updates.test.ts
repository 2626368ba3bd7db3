import { describe, expect, it } from 'vitest';

import type { UpdateOffer } from '../../data';
import { checkForUpdate, installUpdate } from './update_flow';
import { progressEvents, type Updater } from './updater_client';
import { IDLE, updatesReducer, type DownloadEvent, type UpdatesAction, type UpdatesState } from './updates_state';

const offer = (version: string): UpdateOffer => ({ version, currentVersion: '0.2.4', date: '2026-12-01', body: '' });

/** A fake updater that logs its calls in order and answers as told. */
function fakeUpdater(plan: {
  check?: () => Promise<UpdateOffer | null>;
  backup?: () => Promise<unknown>;
  events?: DownloadEvent[];
  install?: () => Promise<void>;
  restart?: () => Promise<void>;
}) {
  const calls: string[] = [];
  const updater: Updater = {
    check: () => (calls.push('check'), (plan.check ?? (async () => null))()),
    backupBeforeUpdate: () => (calls.push('backup'), (plan.backup ?? (async () => ({})))()),
    async downloadAndInstall(onEvent) {
      calls.push('download');
      for (const event of plan.events ?? []) onEvent(event);
      await (plan.install ?? (async () => undefined))();
    },
    restart: () => (calls.push('restart'), (plan.restart ?? (async () => undefined))()),
  };
  return { updater, calls };
}

/** Runs the reducer from `start`, keeping every state it passes through. */
function machine(start: UpdatesState = IDLE) {
  const states: UpdatesState[] = [];
  let state = start;
  const dispatch = (action: UpdatesAction) => {
    state = updatesReducer(state, action);
    states.push(state);
  };
  return { dispatch, states, current: () => state };
}

const available = (update = offer('0.2.5')): UpdatesState => ({ status: 'available', update, block: null });

describe('checking for updates', () => {
  const ioFailure = { code: 'IO_ERROR', message: 'disk' };
  const cases: [string, () => Promise<UpdateOffer | null>, string | undefined, UpdatesState][] = [
    ['a newer version', async () => offer('0.2.5'), undefined, available()],
    ['nothing newer', async () => null, undefined, { status: 'current' }],
    [
      "a counter offered a version other than the main PC's",
      async () => offer('0.2.5'),
      '0.2.4',
      { status: 'available', update: offer('0.2.5'), block: { kind: 'notMainVersion', mainVersion: '0.2.4' } },
    ],
    ["a counter offered the main PC's version", async () => offer('0.2.4'), '0.2.4', available(offer('0.2.4'))],
    ['no updater in the build', () => Promise.reject('plugin updater not found'), undefined, { status: 'notConfigured' }],
    ['no updater, other casing', () => Promise.reject('Plugin Updater Not Found'), undefined, { status: 'notConfigured' }],
    ['updater calls not allowed', () => Promise.reject('updater.check not allowed by the capability'), undefined, { status: 'notConfigured' }],
    ['updater not allowed', () => Promise.reject('Updater not allowed'), undefined, { status: 'notConfigured' }],
    // A blank between "updater" and "not allowed" is some other refusal.
    ['another refusal', () => Promise.reject('updater check not allowed'), undefined, { status: 'error', failure: 'updater check not allowed' }],
    ['an unreachable feed', () => Promise.reject('cannot reach the update feed'), undefined, { status: 'error', failure: 'cannot reach the update feed' }],
    ['a command error', () => Promise.reject(ioFailure), undefined, { status: 'error', failure: ioFailure }],
  ];
  it.each(cases)('%s', async (_name, check, mainVersion, expected) => {
    const { updater } = fakeUpdater({ check });
    const m = machine();
    await checkForUpdate(updater, m.dispatch, mainVersion);
    expect(m.states[0]).toEqual({ status: 'checking' });
    expect(m.current()).toEqual(expected);
  });

  it('is not started during an installation', () => {
    const installing: UpdatesState = { status: 'installing', percent: 40, total: 100, received: 40 };
    expect(updatesReducer(installing, { type: 'checkStarted' })).toBe(installing);
    expect(updatesReducer(installing, { type: 'checkAnswered', update: null })).toBe(installing);
  });
});

describe('installing an update', () => {
  const percents = (states: UpdatesState[]) =>
    states.flatMap((s) => (s.status === 'installing' ? [s.percent] : []));

  it('backs up first on a main PC, counts the download and restarts', async () => {
    const { updater, calls } = fakeUpdater({
      events: [
        { event: 'Started', contentLength: 200 },
        { event: 'Progress', chunkLength: 50 },
        { event: 'Progress', chunkLength: 101 },
        // More than announced: never above 100 %.
        { event: 'Progress', chunkLength: 60 },
      ],
    });
    const m = machine(available());
    await installUpdate(updater, m.dispatch, { isCounter: false });
    expect(calls).toEqual(['backup', 'download', 'restart']);
    expect(percents(m.states)).toEqual([null, 0, 25, 76, 100]);
    expect(m.current().status).toBe('installing');
  });

  it('makes no backup on a counter', async () => {
    const { updater, calls } = fakeUpdater({});
    await installUpdate(updater, machine(available()).dispatch, { isCounter: true });
    expect(calls).toEqual(['download', 'restart']);
  });

  it('keeps "Installing…" while the feed gives no total', async () => {
    const { updater } = fakeUpdater({
      events: [{ event: 'Started' }, { event: 'Progress', chunkLength: 4096 }, { event: 'Progress', chunkLength: 4096 }],
    });
    const m = machine(available());
    await installUpdate(updater, m.dispatch, { isCounter: false });
    expect(percents(m.states)).toEqual([null, null, null, null]);
  });

  const failure = { code: 'NOT_AVAILABLE', message: 'backup_before_update is not available in this build yet' };
  const failing: [string, Parameters<typeof fakeUpdater>[0], string[]][] = [
    ['a failed backup stops before the download', { backup: () => Promise.reject(failure) }, ['backup']],
    ['a refused download is not restarted into', { install: () => Promise.reject(failure) }, ['backup', 'download']],
    ['a refused restart', { restart: () => Promise.reject(failure) }, ['backup', 'download', 'restart']],
  ];
  it.each(failing)('%s', async (_name, plan, expectedCalls) => {
    const { updater, calls } = fakeUpdater(plan);
    const m = machine(available());
    await installUpdate(updater, m.dispatch, { isCounter: false });
    expect(calls).toEqual(expectedCalls);
    expect(m.current()).toEqual({ status: 'error', failure });
  });

  it('cannot start a blocked version', () => {
    const blocked: UpdatesState = {
      status: 'available',
      update: offer('0.2.5'),
      block: { kind: 'notMainVersion', mainVersion: '0.2.4' },
    };
    expect(updatesReducer(blocked, { type: 'installStarted' })).toBe(blocked);
  });
});

describe('progressEvents', () => {
  it('turns running totals into one start and the chunks received since', () => {
    const events: DownloadEvent[] = [];
    const report = progressEvents((e) => events.push(e));
    report({ started: false, contentLength: null, received: 0 });
    report({ started: true, contentLength: 1000, received: 0 });
    report({ started: true, contentLength: 1000, received: 300 });
    report({ started: true, contentLength: 1000, received: 300 });
    report({ started: true, contentLength: 1000, received: 1000 });
    expect(events).toEqual([
      { event: 'Started', contentLength: 1000 },
      { event: 'Progress', chunkLength: 300 },
      { event: 'Progress', chunkLength: 700 },
    ]);
  });

  it('starts without a total when the feed sent no length', () => {
    const events: DownloadEvent[] = [];
    progressEvents((e) => events.push(e))({ started: true, contentLength: null, received: 10 });
    expect(events).toEqual([{ event: 'Started' }, { event: 'Progress', chunkLength: 10 }]);
  });
});
