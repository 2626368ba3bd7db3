// The frame's parts a DomainContext is built from: the store clock, the data-version bump, a
// fresh lockout limiter (reloading its entries from page storage) and the clock guard.
import type { FrameServices } from '../data';
import { LockoutLimiter } from '../auth';
import { clockGuard } from '../kit/clock/clock_guard';
import { clockNow } from '../kit/clock/clock_now';
import { appStore } from '../kit/store/app_store';

export function frameServices(): FrameServices {
  const clock = { now: clockNow };
  return {
    clock,
    bumpDataVersion: () => appStore.getState().bumpDataVersion(),
    limiter: new LockoutLimiter(clock),
    clockGuard,
  };
}
