// A list's filter switched while its reads are held, over the real program: right after the
// switch and until the new filter's answer comes, the list gives nothing rather than the
// earlier filter's rows; a data change under the same filter keeps the rows until the new ones.
import { act, renderHook, waitFor } from '@testing-library/react';
import { expect } from 'vitest';

import { appStore } from '../kit/store/app_store';
import { openCashierScreen, type CashierScreen } from './cashier_screen';
import { deferred } from './deferred';
import { HOST_WAIT, testContext, type TestContext } from './frame_host';
import { WithMessages } from './with_messages';
import type { Barrier } from './wrap_driver';

/** A page context whose reads a test holds: while held, each db_query waits until `release`. */
export interface HeldReads {
  ctx: TestContext;
  hold(): void;
  release(): void;
}

export function heldReads(c: TestContext): HeldReads {
  let holding = false;
  let gate = deferred<void>();
  const barrier: Barrier = { size: Number.POSITIVE_INFINITY, arrived: 0, arrive: () => gate.promise };
  const ctx = testContext(c.storeId, { clock: c.clockMs, wrap: { hold: { barrier, calls: (call) => holding && call.kind === 'query' } } });
  return {
    ctx,
    hold() {
      holding = true;
    },
    release() {
      holding = false;
      gate.resolve();
      gate = deferred<void>();
    },
  };
}

/** A cashier's screen over the real program, the page reading through held reads of its store. */
export async function openHeldScreen(): Promise<CashierScreen & { reads: HeldReads }> {
  const screen = await openCashierScreen();
  const reads = heldReads(screen.c);
  appStore.setState({ ctx: reads.ctx });
  return { ...screen, reads };
}

export interface FilterSwitch<F> {
  name: string;
  /** The hook under test, answering the part that belongs to the filter: null while it loads. */
  use(filter: F): unknown;
  before: F;
  after: F;
  /** What the list holds under `after`, when it differs from `before`'s. */
  expected?: unknown;
}

/** Runs one switch with the page's context set to `reads.ctx`. */
export async function expectNoEarlierRows<F>(reads: HeldReads, { use, before, after, expected }: FilterSwitch<F>): Promise<void> {
  const { result, rerender, unmount } = renderHook(({ filter }) => use(filter), {
    initialProps: { filter: before },
    wrapper: WithMessages,
  });
  const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));
  try {
    await waitFor(() => expect(result.current).not.toBeNull(), HOST_WAIT);
    const earlier = result.current;

    reads.hold();
    rerender({ filter: after });
    expect(result.current).toBeNull();
    await settle();
    expect(result.current).toBeNull();
    reads.release();
    await waitFor(() => expect(result.current).not.toBeNull(), HOST_WAIT);
    const shown = result.current;
    if (expected !== undefined) {
      expect(shown).toEqual(expected);
      expect(shown).not.toEqual(earlier);
    }

    reads.hold();
    act(() => appStore.getState().bumpDataVersion());
    await settle();
    expect(result.current).toEqual(shown);
  } finally {
    reads.release();
    unmount();
  }
}
