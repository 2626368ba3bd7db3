// Switching fiscal reporting on and off, and the receipt settings. Each is one plan: the store
// row (which must change exactly once) and its audit row in the name of the approving owner.
// Switching off keeps the go-live time, the print wait and the service-fee switch, so that
// switching on again starts from them.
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
import { enableFiscalRules, fiscalSettingsRules, type EnableFiscalInput, type FiscalSettingsInput } from './fiscal_rules';

export type FiscalActor = PermissionHolder & { id: string };

export async function enableFiscalReporting(ctx: DomainContext, actor: FiscalActor, raw: EnableFiscalInput): Promise<void> {
  assertPermission(actor, 'manage_settings');
  const input = validateInput(enableFiscalRules, raw);
  const row = await ctx.db.select({ ntn: store.ntn }).from(store).where(eq(store.storeId, ctx.storeId)).get();
  if (row === undefined || (row.ntn ?? '').trim() === '') {
    throw new DomainError(DomainErrorCode.VALIDATION, 'Enter the shop’s NTN before switching on FBR reporting', {
      fieldErrors: { ntn: ['Enter the shop’s NTN'] },
    });
  }
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(store)
        .set({ fiscalAuthority: input.authority, fiscalGoLiveAt: input.goLiveAt, updatedAt: ctx.clock.now() })
        .where(eq(store.storeId, ctx.storeId)),
      1,
    ),
    auditStep(ctx, {
      userId: actor.id,
      action: 'fiscal.enabled',
      entity: 'store',
      entityId: ctx.storeId,
      details: { authority: input.authority, goLiveAt: input.goLiveAt },
    }),
  ]);
}

export async function updateFiscalSettings(ctx: DomainContext, actor: FiscalActor, raw: FiscalSettingsInput): Promise<void> {
  assertPermission(actor, 'manage_settings');
  const input = validateInput(fiscalSettingsRules, raw);
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(store)
        .set({
          fiscalGoLiveAt: input.goLiveAt,
          fiscalPrintWaitS: input.printWaitSeconds,
          fiscalServiceFee: input.serviceFee,
          updatedAt: ctx.clock.now(),
        })
        .where(eq(store.storeId, ctx.storeId)),
      1,
    ),
    auditStep(ctx, { userId: actor.id, action: 'fiscal.settings_updated', entity: 'store', entityId: ctx.storeId, details: input }),
  ]);
}

export async function disableFiscalReporting(ctx: DomainContext, actor: FiscalActor): Promise<void> {
  assertPermission(actor, 'manage_settings');
  await runPlan(ctx.driver, [
    queryStep(ctx.db.update(store).set({ fiscalAuthority: null, updatedAt: ctx.clock.now() }).where(eq(store.storeId, ctx.storeId)), 1),
    auditStep(ctx, { userId: actor.id, action: 'fiscal.disabled', entity: 'store', entityId: ctx.storeId, details: {} }),
  ]);
}
