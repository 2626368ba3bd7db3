// The start of a screen test over the real program: a store with its own rows, an owner who can
// approve (PIN 1357) and a cashier (PIN 2468) signed in on the page's app store, as at a counter.
import { appStore } from '../kit/store/app_store';
import type { SessionUser } from '../kit/store/session_user';
import { addUser, ensureStoreRows, openNewStore, startFrameHost, testContext, type FrameHost, type TestContext } from './frame_host';

export interface CashierScreen {
  fh: FrameHost;
  c: TestContext;
  owner: SessionUser;
  cashier: SessionUser;
}

export async function openCashierScreen(): Promise<CashierScreen> {
  const fh = await startFrameHost();
  const c = testContext(await openNewStore());
  await ensureStoreRows(c);
  const owner = await addUser(c, { username: 'amna', role: 'owner', pin: '1357' });
  const cashier = await addUser(c, { username: 'bilal', role: 'cashier', pin: '2468' });
  appStore.setState({ ctx: c });
  appStore.getState().signIn(cashier);
  return { fh, c, owner, cashier };
}

/** Signs out, puts the app store back as a single PC without a context, and stops the program. */
export async function closeCashierScreen(fh: FrameHost | undefined): Promise<void> {
  appStore.getState().signOut();
  appStore.setState({ ctx: null, lanMode: 'single', counter: null });
  await fh?.stop();
}
