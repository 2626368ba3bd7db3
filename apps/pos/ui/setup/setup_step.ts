// Where a store stands in its setup: the steps of the wizard, their routes, and the reading of
// the stored step that the boot's route decision needs.
import { eq } from 'drizzle-orm';

import type { DomainContext } from '../data';
import { appMeta } from '../data/schema';
import { loadStoreSettings, type StoreSettings } from '../kit/store/store_settings';
import { hasOwner } from '../auth';

export const SETUP_STEPS = [
  'owner',
  'recovery',
  'store',
  'printer',
  'payments',
  'preferences',
  'opening_stock',
  'cloud',
] as const;

export type SetupStep = (typeof SETUP_STEPS)[number];

/** The steps app_meta `setup_step` may hold: every step but the owner's. */
export type StoredSetupStep = Exclude<SetupStep, 'owner'>;

/** The setup position as loadSetupStep reads it. */
export type SetupPosition = SetupStep | 'done';

export const SETUP_STEP_SLUGS: Record<SetupStep, string> = {
  owner: 'owner',
  recovery: 'recovery',
  store: 'store',
  printer: 'printer',
  payments: 'payments',
  preferences: 'preferences',
  opening_stock: 'opening-stock',
  cloud: 'cloud',
};

export const SETUP_STEP_ROUTES: Record<StoredSetupStep, string> = {
  recovery: '/setup/recovery',
  store: '/setup/store',
  printer: '/setup/printer',
  payments: '/setup/payments',
  preferences: '/setup/preferences',
  opening_stock: '/setup/opening-stock',
  cloud: '/setup/cloud',
};

function isStoredStep(value: string): value is StoredSetupStep {
  return Object.hasOwn(SETUP_STEP_ROUTES, value);
}

/** `settings`: the store settings when the caller has just read them (the boot), else read here. */
export async function loadSetupStep(
  ctx: DomainContext,
  settings?: Pick<StoreSettings, 'setupCompletedAt'>,
): Promise<SetupPosition> {
  const { setupCompletedAt } = settings ?? (await loadStoreSettings(ctx));
  if (setupCompletedAt !== null) return 'done';
  // Both reads at once; the stored step counts only once an owner exists.
  const [owner, row] = await Promise.all([
    hasOwner(ctx),
    ctx.db.select({ value: appMeta.value }).from(appMeta).where(eq(appMeta.key, 'setup_step')).get(),
  ]);
  if (!owner) return 'owner';
  return row !== undefined && isStoredStep(row.value) ? row.value : 'recovery';
}
