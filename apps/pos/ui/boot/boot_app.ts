// The boot: from a page load (or any navigation to "/") to the first route. The native side
// opens the store database, this PC's rows are made and checked, a new DomainContext is built,
// and the route follows from the setup step and the session.
import { commandFailureOf, createDomainContext, isServiceError, nativeCommands, ServiceCallError, toServiceError, type DomainContext } from '../data';
import { mainDevice, registerDevice } from '../devices';
import { setClockOffset } from '../kit/clock/clock_now';
import { touchLastSeen } from '../kit/clock/last_seen';
import { loadSetupStep, type SetupPosition } from '../setup';
import { appStore, type AppInfo, type CounterProblem, type LanMode } from '../kit/store/app_store';
import type { CounterStatus } from '../kit/store/counter_status';
import { frameServices } from './frame_services';
import { checkIntegrity, readChecksThen } from './integrity';
import { decideRoute } from './route';
import { makeMissingStoreRows, readStoreRowsPresent } from './store_rows';
import { loadStoreSettings, type StoreSettings } from '../kit/store/store_settings';

/** The native commands the boot asks; tests hand in the same table. */
export type BootCommands = Pick<typeof nativeCommands, 'appInfo' | 'startup' | 'lanMode' | 'lanStatus' | 'clockOffset'>;

type LanStatus = { mode: string; error?: string | null; deviceId?: string };

function toLanMode(answer: unknown): LanMode {
  return answer === 'main' || answer === 'counter' ? answer : 'single';
}

let running: Promise<string> | null = null;

/** Single flight: callers during a run share it; the next call after it settles starts anew. */
export function bootApp(commands: BootCommands = nativeCommands): Promise<string> {
  if (running !== null) return running;
  // Native failures arrive as plain records; the failure card wants the page's error types.
  const run = runBoot(commands)
    .catch((failure: unknown) => {
      throw toServiceError(failure);
    })
    .finally(() => {
      if (running === run) running = null;
    });
  running = run;
  return run;
}

async function runBoot(commands: BootCommands): Promise<string> {
  const [info, startup] = await Promise.all([commands.appInfo(), commands.startup()]);
  // Asked only now: startup starts the main PC's hub when it opens the store, and only then
  // is this PC "main" (with its counters tab) rather than "single".
  const lanAnswer = await commands.lanMode();
  const state = appStore.getState();
  const appInfo = info as AppInfo;
  state.setAppInfo(appInfo);
  const lanMode = toLanMode(lanAnswer);
  state.setLanMode(lanMode);

  if (startup.status === 'counter') {
    state.setCounterProblem({ code: startup.code, message: startup.message });
    return '/start';
  }
  if (startup.status === 'noStore') return '/start';
  if (lanMode === 'counter') return bootCounter(startup.storeId, commands);

  const ctx = createDomainContext(startup.storeId, '', frameServices());
  // This PC's rows are read beside the check's first read, and the steps after the check go
  // on while its page cache is put back: only reads move, every write keeps its place. A
  // damaged database is refused before anything is written into it.
  const rows = Promise.all([readStoreRowsPresent(ctx), mainDevice(ctx)]);
  // Its failure is the boot's once awaited; a check that fails first leaves it unawaited.
  rows.catch(() => undefined);
  return readChecksThen(ctx, async (readings) => {
    if (readings.quickCheck !== 'ok') throw new ServiceCallError('DB_CORRUPT', readings.quickCheck);
    const [present, liveMain] = await rows;
    await makeMissingStoreRows(ctx, present);
    const registration = { kind: 'main' as const, machineId: appInfo.machineId, appVersion: appInfo.version };
    const device = await registerDevice(ctx, registration, { liveMain });
    ctx.deviceId = device.id;
    await checkIntegrity(ctx, readings);
    // The last-use time is written while the settings are read: neither touches the other's rows.
    const [, settings] = await Promise.all([touchLastSeen(ctx), readBootSettings(ctx)]);
    return settle(ctx, settings);
  });
}

/** The counter's boot: the main PC owns the database, so nothing is written here. */
export async function bootCounter(storeId: string, commands: BootCommands = nativeCommands): Promise<string> {
  const [rawStatus, offset] = await Promise.all([commands.lanStatus(), commands.clockOffset()]);
  const status = rawStatus as LanStatus;
  const state = appStore.getState();
  if (status.mode !== 'counter') {
    const message = status.mode === 'unpaired' ? String(status.error ?? '') : 'not a counter';
    state.setCounterProblem({ code: 'LAN_NOT_PAIRED', message });
    return '/start';
  }
  setClockOffset(offset);
  state.setCounter(status as CounterStatus);
  try {
    return await finishBoot(createDomainContext(storeId, String(status.deviceId ?? ''), frameServices()));
  } catch (failure) {
    // The reads went through the main PC: when the link is what failed, the first-run route
    // shows the counter's blocked screen, which waits for the link and offers its way out. Any
    // other failure is the command's own, whichever read (typed or not) met it first.
    const problem = linkProblem(failure);
    if (problem === null) throw commandFailureOf(failure);
    state.setCounterProblem(problem);
    return '/start';
  }
}

/** The code and message of a failure of the link to the main PC (its codes begin with LAN_), else null. */
function linkProblem(failure: unknown): CounterProblem | null {
  const command = commandFailureOf(failure);
  if (!isServiceError(command) || !String(command.code).startsWith('LAN_')) return null;
  return { code: String(command.code), message: String(command.message) };
}

export async function finishBoot(ctx: DomainContext): Promise<string> {
  return settle(ctx, await readBootSettings(ctx));
}

interface BootSettings {
  store: StoreSettings;
  setupStep: SetupPosition;
}

async function readBootSettings(ctx: DomainContext): Promise<BootSettings> {
  const store = await loadStoreSettings(ctx);
  return { store, setupStep: await loadSetupStep(ctx, store) };
}

function settle(ctx: DomainContext, { store, setupStep }: BootSettings): string {
  const state = appStore.getState();
  state.setReady({ ctx, store });
  const { session, locked } = appStore.getState();
  return decideRoute({ setupStep, session, locked });
}
