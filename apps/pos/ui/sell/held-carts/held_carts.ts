// Held carts: a cart put aside to serve someone else, recalled later on any counter of the shop.
// Only the cashier who held it or an owner may recall or discard it; ending it is a soft delete
// guarded to change exactly one row, so two counters can never recall the same cart.
import { and, count, desc, eq, isNull } from 'drizzle-orm';

import {
  assertPermission,
  auditStep,
  contextAt,
  DomainError,
  DomainErrorCode,
  queryStep,
  runPlan,
  type DomainContext,
} from '../../data';
import { heldCarts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { heldCartLabel, heldPayloadText } from './held_cart_limits';

export interface HeldCart {
  id: string;
  cashierId: string;
  label: string;
  /** The cart as the caller passed it. */
  payload: unknown;
  deviceId: string | null;
  createdAt: number;
  updatedAt: number;
}

const NOT_HOLDER = 'Only the cashier who held this sale, or the owner, can open or discard it';

const heldColumns = {
  id: heldCarts.id,
  cashierId: heldCarts.cashierId,
  label: heldCarts.label,
  payload: heldCarts.payload,
  deviceId: heldCarts.deviceId,
  createdAt: heldCarts.createdAt,
  updatedAt: heldCarts.updatedAt,
};

type StoredHeldCart = Omit<HeldCart, 'payload'> & { payload: string };

const parsed = (row: StoredHeldCart): HeldCart => ({ ...row, payload: JSON.parse(row.payload) as unknown });

const liveHeld = (ctx: DomainContext) =>
  and(eq(heldCarts.storeId, ctx.storeId), eq(heldCarts.isAutosave, false), isNull(heldCarts.deletedAt));

/** Puts the cart aside for the user on this PC; answers the stored row. */
export async function holdCart(ctx: DomainContext, user: SessionUser, label: string, payload: unknown): Promise<HeldCart> {
  assertPermission(user, 'hold_sale');
  const text = heldPayloadText(payload);
  const kept = heldCartLabel(label);
  const at = contextAt(ctx, ctx.clock.now());
  const id = ctx.ids.newId();
  const now = at.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db.insert(heldCarts).values({
        id,
        storeId: ctx.storeId,
        cashierId: user.id,
        label: kept,
        payload: text,
        isAutosave: false,
        deviceId: ctx.deviceId === '' ? null : ctx.deviceId,
        createdAt: now,
        updatedAt: now,
      }),
    ),
    auditStep(at, { userId: user.id, action: 'sales.cart_held', entity: 'held_carts', entityId: id, details: { label: kept } }),
  ]);
  const row = await ctx.db.select(heldColumns).from(heldCarts).where(eq(heldCarts.id, id)).get();
  return parsed(row!);
}

/** Every cashier's live held carts of this store, newest first; autosave rows are not among them. */
export async function listHeldCarts(ctx: DomainContext, limit = 200): Promise<HeldCart[]> {
  const rows = await ctx.db
    .select(heldColumns)
    .from(heldCarts)
    .where(liveHeld(ctx))
    .orderBy(desc(heldCarts.createdAt), desc(heldCarts.id))
    .limit(limit)
    .all();
  return rows.map(parsed);
}

export async function countHeldCarts(ctx: DomainContext): Promise<number> {
  const row = await ctx.db.select({ n: count() }).from(heldCarts).where(liveHeld(ctx)).get();
  return row?.n ?? 0;
}

/** The live row of this store, after the holder rule; `missing` is the NOT_FOUND text. */
async function endableRow(ctx: DomainContext, user: SessionUser, id: string, missing: string): Promise<StoredHeldCart> {
  assertPermission(user, 'hold_sale');
  const row = await ctx.db
    .select(heldColumns)
    .from(heldCarts)
    .where(and(eq(heldCarts.id, id), eq(heldCarts.storeId, ctx.storeId), isNull(heldCarts.deletedAt)))
    .get();
  if (row === undefined) throw new DomainError(DomainErrorCode.NOT_FOUND, missing);
  if (row.cashierId !== user.id && user.role !== 'owner') throw new DomainError(DomainErrorCode.FORBIDDEN, NOT_HOLDER);
  return row;
}

/** Ends the row in one plan with its audit row; a row another counter ended first fails the guard. */
async function endRow(ctx: DomainContext, user: SessionUser, row: StoredHeldCart, action: string): Promise<void> {
  const at = contextAt(ctx, ctx.clock.now());
  const now = at.clock.now();
  await runPlan(ctx.driver, [
    queryStep(
      ctx.db
        .update(heldCarts)
        .set({ deletedAt: now, updatedAt: now })
        .where(and(eq(heldCarts.id, row.id), eq(heldCarts.storeId, ctx.storeId), isNull(heldCarts.deletedAt))),
      1,
    ),
    auditStep(at, { userId: user.id, action, entity: 'held_carts', entityId: row.id, details: { label: row.label } }),
  ]);
}

/** Takes the cart back: answers its payload and ends the row. */
export async function recallHeldCart(ctx: DomainContext, user: SessionUser, id: string): Promise<unknown> {
  const row = await endableRow(ctx, user, id, 'This held sale was already recalled');
  await endRow(ctx, user, row, 'sales.cart_recalled');
  return JSON.parse(row.payload) as unknown;
}

export async function discardHeldCart(ctx: DomainContext, user: SessionUser, id: string): Promise<void> {
  const row = await endableRow(ctx, user, id, 'This held sale is no longer there');
  await endRow(ctx, user, row, 'sales.cart_discarded');
}
