// The services behind the settings pages: the shop's details, its preferences, its theme and
// this PC's printer. Each store change is one plan: the store row (which must change exactly
// once) and its audit row, so a failed save leaves nothing behind. Each answers the settings
// read again.
import { eq } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PermissionHolder,
} from '../data';
import { store } from '../data/schema';
import { loadStoreSettings, type StoreSettings } from '../kit/store/store_settings';
import { updateDevicePrinter, type DevicePrinterInput } from '../devices';
import {
  preferencesRules,
  storeDetailsRules,
  storeThemeRules,
  type PreferencesInput,
  type StoreDetailsInput,
} from './settings_rules';

export type SettingsActor = PermissionHolder & { id: string };

type StoreChange = Partial<typeof store.$inferInsert>;

async function saveStore(
  ctx: DomainContext,
  actor: SettingsActor,
  change: StoreChange,
  action: string,
  details?: Record<string, unknown>,
): Promise<StoreSettings> {
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(store).set({ ...change, updatedAt: ctx.clock.now() }).where(eq(store.storeId, ctx.storeId)), 1),
    auditStep(ctx, { userId: actor.id, action, entity: 'store', entityId: ctx.storeId, details }),
  ]);
  return loadStoreSettings(ctx);
}

export async function saveStoreDetails(
  ctx: DomainContext,
  actor: SettingsActor,
  raw: StoreDetailsInput,
): Promise<StoreSettings> {
  assertPermission(actor, 'manage_settings');
  const { brandColor, ...columns } = validateInput(storeDetailsRules, raw);
  const change: StoreChange = brandColor === undefined ? columns : { ...columns, brandColor };
  return saveStore(ctx, actor, change, 'store.details_updated');
}

/** A switch left out of the input keeps its stored value. */
export async function savePreferences(ctx: DomainContext, actor: SettingsActor, raw: PreferencesInput): Promise<StoreSettings> {
  assertPermission(actor, 'manage_settings');
  const input = validateInput(preferencesRules, raw);
  const change = Object.fromEntries(Object.entries(input).filter(([, v]) => v !== undefined)) as StoreChange;
  return saveStore(ctx, actor, change, 'store.preferences_updated', change);
}

export const updateStorePreferences = savePreferences;

export async function setStoreTheme(ctx: DomainContext, actor: SettingsActor, theme: string): Promise<StoreSettings> {
  assertPermission(actor, 'manage_settings');
  const input = validateInput(storeThemeRules, { theme });
  return saveStore(ctx, actor, { theme: input.theme }, 'store.theme_updated', { theme: input.theme });
}

/**
 * This PC's printer. Any signed-in user may set it; the device rules decide who may change
 * the bill-only switch.
 */
export async function saveThisPcPrinter(
  ctx: DomainContext,
  actor: SettingsActor,
  input: DevicePrinterInput,
): Promise<StoreSettings> {
  if (ctx.deviceId === '') throw new DomainError(DomainErrorCode.NOT_FOUND, 'This PC is not registered yet');
  await updateDevicePrinter(ctx, actor, ctx.deviceId, input);
  return loadStoreSettings(ctx);
}
