// The checks a receipt passes before anything is planned, in the order a user meets them: the
// right, the shape of what arrived, a receipt already booked, and then line by line.
import { and, eq, isNull } from 'drizzle-orm';
import type { ZodType, ZodTypeDef } from 'zod';

import { DomainError, DomainErrorCode, type DomainContext } from '../../data';
import { stockTransferReceipts } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { assertCanTransfer } from '../drafts/can_transfer';
import {
  IncomingPayloadSchema,
  LineDecisionsSchema,
  ReceivedQtysSchema,
  type IncomingLine,
  type IncomingPayload,
  type LineDecision,
} from './incoming_payload';
import { unitOrder, type StoreProduct, type StoreUnit } from './line_proposal';
import { baseUnitNameOf, unitsCompatible } from './name_keys';
import { liveProducts, unitsOfProducts } from './store_catalogue';

export const ALREADY_RECEIVED_TEXT = 'This transfer has already been received';

export interface CheckedLine {
  line: IncomingLine;
  received: number;
  decision: LineDecision;
  /** For a line going into an existing product: the product, its live units and the chosen unit. */
  existing: { product: StoreProduct; units: StoreUnit[]; unit: StoreUnit } | null;
}

/** Parses with the schema, refusing with its first message (what arrived is not a form). */
function parsed<T>(schema: ZodType<T, ZodTypeDef, unknown>, value: unknown): T {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  throw new DomainError(DomainErrorCode.VALIDATION, issue?.message ?? 'Invalid input', { path: issue?.path ?? [] });
}

export async function existingReceiptId(ctx: DomainContext, transferId: string): Promise<string | null> {
  const row = await ctx.db
    .select({ id: stockTransferReceipts.id })
    .from(stockTransferReceipts)
    .where(and(eq(stockTransferReceipts.storeId, ctx.storeId), eq(stockTransferReceipts.transferId, transferId), isNull(stockTransferReceipts.deletedAt)))
    .get();
  return row?.id ?? null;
}

export function alreadyReceived(transferId: string, receiptId?: string): DomainError {
  return new DomainError(DomainErrorCode.CONFLICT, ALREADY_RECEIVED_TEXT, receiptId === undefined ? { transferId } : { transferId, receiptId });
}

/** The refusal of a product that counts stock in another base unit than the line. */
export function incompatibleUnitsText(productName: string, baseUnit: string, snapshotName: string, sentBaseUnit: string): string {
  const ours = baseUnit === '' ? 'no base unit' : `"${baseUnit}"`;
  return (
    `${productName} counts stock in ${ours}, but this transfer counts ${snapshotName.trim()} in "${sentBaseUnit}". ` +
    `Choose a medicine counted in "${sentBaseUnit}", or add it as a new product.`
  );
}

export async function checkReceipt(
  ctx: DomainContext,
  user: SessionUser,
  rawPayload: unknown,
  rawDecisions: unknown,
  rawQtys: unknown,
): Promise<{ payload: IncomingPayload; lines: CheckedLine[] }> {
  await assertCanTransfer(ctx, user);
  const payload = parsed(IncomingPayloadSchema, rawPayload);
  const decisions = parsed(LineDecisionsSchema, rawDecisions);
  const qtys = parsed(ReceivedQtysSchema, rawQtys);
  const receiptId = await existingReceiptId(ctx, payload.id);
  if (receiptId !== null) throw alreadyReceived(payload.id, receiptId);
  if (new Set(payload.lines.map((l) => l.id)).size !== payload.lines.length) {
    throw new DomainError(DomainErrorCode.VALIDATION, 'This transfer payload has duplicate lines');
  }

  const productIds = [
    ...new Set(Object.values(decisions).flatMap((d) => (d.kind === 'existing-product' ? [d.productId] : []))),
  ];
  const [products, units] = await Promise.all([liveProducts(ctx, productIds), unitsOfProducts(ctx, productIds)]);
  const productById = new Map(products.map((p) => [p.id, p]));

  return {
    payload,
    lines: payload.lines.map((line): CheckedLine => {
      const decision = Object.hasOwn(decisions, line.id) ? decisions[line.id] : undefined;
      if (decision === undefined) throw new DomainError(DomainErrorCode.VALIDATION, 'Choose what to do with every line', { lineId: line.id });
      const received = Object.hasOwn(qtys, line.id) ? qtys[line.id] : undefined;
      if (received === undefined) {
        throw new DomainError(DomainErrorCode.VALIDATION, 'Enter the received quantity for every line', { lineId: line.id });
      }
      if (received > line.qtyBase) {
        throw new DomainError(DomainErrorCode.VALIDATION, `You cannot receive more than the ${line.qtyBase} that were sent`, {
          lineId: line.id,
          sentBase: line.qtyBase,
          receivedBase: received,
        });
      }
      if (decision.kind === 'new-product') return { line, received, decision, existing: null };
      const product = productById.get(decision.productId);
      if (product === undefined) {
        throw new DomainError(DomainErrorCode.VALIDATION, 'The product chosen for a line no longer exists', { productId: decision.productId });
      }
      const productUnits = unitOrder(units.get(product.id) ?? []);
      const unit = productUnits.find((u) => u.id === decision.unitId);
      if (unit === undefined) {
        throw new DomainError(DomainErrorCode.VALIDATION, 'Choose one of the product’s units', { productId: product.id, unitId: decision.unitId });
      }
      if (!unitsCompatible(productUnits, line.snapshot.units)) {
        const baseUnit = baseUnitNameOf(productUnits);
        const sentBaseUnit = baseUnitNameOf(line.snapshot.units);
        throw new DomainError(DomainErrorCode.VALIDATION, incompatibleUnitsText(product.name, baseUnit, line.snapshot.productName, sentBaseUnit), {
          lineId: line.id,
          productId: product.id,
          baseUnit,
          sentBaseUnit,
        });
      }
      return { line, received, decision, existing: { product, units: productUnits, unit } };
    }),
  };
}
