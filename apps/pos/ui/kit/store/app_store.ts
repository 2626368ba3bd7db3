// AppStore: the one application-wide store of the page. The boot fills the app information,
// the LAN mode, the context and the store settings; sign-in and lock fill the session. Screens
// subscribe to the fields they show.
import { create } from 'zustand';

import type { AppInfo, DomainContext } from '../../data';
import type { SessionUser } from './session_user';
import type { StoreSettings } from './store_settings';
import { forgetAutosaveCart } from './autosave_cart';
import { sameCounterStatus, type CounterStatus } from './counter_status';

export type { AppInfo };

export type LanMode = 'single' | 'main' | 'counter';

export interface CounterProblem {
  code: string;
  message: string;
}

export interface AppStoreState {
  appInfo: AppInfo | null;
  counterProblem: CounterProblem | null;
  ctx: DomainContext | null;
  store: StoreSettings | null;
  session: SessionUser | null;
  locked: boolean;
  tour: boolean;
  lanMode: LanMode;
  counter: CounterStatus | null;
  dataVersion: number;

  bumpDataVersion(): void;
  setAppInfo(info: AppInfo): void;
  setCounterProblem(problem: CounterProblem | null): void;
  setReady(ready: { ctx: DomainContext; store: StoreSettings }): void;
  setStore(store: StoreSettings): void;
  signIn(user: SessionUser): void;
  signOut(): void;
  lock(): void;
  unlock(user: SessionUser): void;
  startTour(): void;
  endTour(): void;
  setLanMode(mode: LanMode): void;
  setCounter(status: CounterStatus | null): void;
}

export const useAppStore = create<AppStoreState>()((set, get) => ({
  appInfo: null,
  counterProblem: null,
  ctx: null,
  store: null,
  session: null,
  locked: false,
  tour: false,
  lanMode: 'single',
  counter: null,
  dataVersion: 0,

  bumpDataVersion: () => set((s) => ({ dataVersion: s.dataVersion + 1 })),
  setAppInfo: (appInfo) => set({ appInfo }),
  setCounterProblem: (counterProblem) => set({ counterProblem }),
  setReady: ({ ctx, store }) => set({ ctx, store, counterProblem: null }),
  setStore: (store) => set({ store }),
  signIn: (session) => set({ session, locked: false }),
  signOut: () => {
    forgetAutosaveCart();
    set({ session: null, locked: false, tour: false });
  },
  lock: () => {
    if (get().session !== null) set({ locked: true });
  },
  unlock: (session) => set({ session, locked: false }),
  startTour: () => set({ tour: true }),
  endTour: () => set({ tour: false }),
  setLanMode: (lanMode) => set({ lanMode }),
  setCounter: (counter) => {
    if (!sameCounterStatus(get().counter, counter)) set({ counter });
  },
}));

export const appStore = useAppStore;
