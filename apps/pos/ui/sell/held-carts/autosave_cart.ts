// The cart autosave: the cart being built, kept as one live row per cashier and PC so that a
// crash or a power cut does not lose it. Autosaves write no audit row.
import { and, desc, eq, isNull, type SQL } from 'drizzle-orm';

import { assertPermission, sqlStep, runPlan, type DomainContext, type PlanStep } from '../../data';
import { heldCarts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { heldPayloadText } from './held_cart_limits';

export interface AutosavedCart {
  id: string;
  payload: unknown;
  updatedAt: number;
}

// The upsert's conflict target must repeat the unique index's WHERE term for term, in the
// migration's order: SQLite matches the partial index by its expression, and another order
// fails at prepare.
const ONE_AUTOSAVE_WHERE = 'is_autosave = 1 AND deleted_at IS NULL';

const LIVE_AUTOSAVE_OF = `store_id = ? AND cashier_id = ? AND device_id IS ? AND ${ONE_AUTOSAVE_WHERE}`;

const INSERT_COLUMNS = 'id, store_id, cashier_id, label, payload, is_autosave, device_id, created_at, updated_at';

const thisDevice = (ctx: DomainContext): string | null => (ctx.deviceId === '' ? null : ctx.deviceId);

/**
 * Without a PC id, two steps: update the live row, else insert one. The unique index counts
 * NULL device ids as distinct, so an upsert would add a row on every autosave, and those rows
 * would collide when the main PC's first registration gives them its id.
 */
function autosaveWithoutDevice(ctx: DomainContext, user: SessionUser, text: string, now: number): PlanStep[] {
  return [
    sqlStep(`UPDATE held_carts SET payload = ?, updated_at = ? WHERE ${LIVE_AUTOSAVE_OF}`, [text, now, ctx.storeId, user.id, null]),
    sqlStep(
      `INSERT INTO held_carts (${INSERT_COLUMNS}) SELECT ?, ?, ?, 'autosave', ?, 1, NULL, ?, ? ` +
        `WHERE NOT EXISTS (SELECT 1 FROM held_carts WHERE ${LIVE_AUTOSAVE_OF})`,
      [ctx.ids.newId(), ctx.storeId, user.id, text, now, now, ctx.storeId, user.id, null],
    ),
  ];
}

function autosaveOnDevice(ctx: DomainContext, user: SessionUser, deviceId: string, text: string, now: number): PlanStep[] {
  return [
    sqlStep(
      `INSERT INTO held_carts (${INSERT_COLUMNS}) VALUES (?, ?, ?, 'autosave', ?, 1, ?, ?, ?) ` +
        `ON CONFLICT (store_id, cashier_id, device_id) WHERE ${ONE_AUTOSAVE_WHERE} ` +
        'DO UPDATE SET payload = excluded.payload, updated_at = excluded.updated_at',
      [ctx.ids.newId(), ctx.storeId, user.id, text, deviceId, now, now],
    ),
  ];
}

/** Keeps `payload` as the user's autosave on this PC; null ends the row (the cart is empty). */
export async function autosaveCart(ctx: DomainContext, user: SessionUser, payload: unknown): Promise<void> {
  assertPermission(user, 'hold_sale');
  const now = ctx.clock.now();
  const deviceId = thisDevice(ctx);
  if (payload === null) {
    await runPlan(ctx.driver, [
      sqlStep(
        'UPDATE held_carts SET deleted_at = ?, updated_at = ? WHERE store_id = ? AND cashier_id = ? AND device_id IS ? AND is_autosave = 1 AND deleted_at IS NULL',
        [now, now, ctx.storeId, user.id, deviceId],
      ),
    ]);
    return;
  }
  const text = heldPayloadText(payload);
  await runPlan(ctx.driver, deviceId === null ? autosaveWithoutDevice(ctx, user, text, now) : autosaveOnDevice(ctx, user, deviceId, text, now));
}

/** The user's live autosave row on this PC (the one without a PC id when this PC has none), or null. */
export async function loadAutosaveCart(ctx: DomainContext, userId: string): Promise<AutosavedCart | null> {
  const deviceId = thisDevice(ctx);
  const onThisPc: SQL = deviceId === null ? isNull(heldCarts.deviceId) : eq(heldCarts.deviceId, deviceId);
  const row = await ctx.db
    .select({ id: heldCarts.id, payload: heldCarts.payload, updatedAt: heldCarts.updatedAt })
    .from(heldCarts)
    .where(
      and(eq(heldCarts.storeId, ctx.storeId), eq(heldCarts.cashierId, userId), eq(heldCarts.isAutosave, true), isNull(heldCarts.deletedAt), onThisPc),
    )
    .orderBy(desc(heldCarts.updatedAt))
    .get();
  return row === undefined ? null : { id: row.id, payload: JSON.parse(row.payload) as unknown, updatedAt: row.updatedAt };
}
