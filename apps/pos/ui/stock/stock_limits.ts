// The bounds every stock and money entry of the page stays within, and what each kind of stock
// movement does to a batch. The database keeps the same stock bound on every movement it
// stores, so a value past these limits fails whole even when a screen forgot to check it.
import type { STOCK_MOVEMENT_TYPES } from '../data/schema';

/** The largest base-unit quantity of one movement or entry, either sign. */
export const MAX_STOCK_QTY = 100_000_000;

/** The largest money amount of one entry, in paisa. */
export const MAX_MONEY_PAISA = 10_000_000_000;

export type StockMovementType = (typeof STOCK_MOVEMENT_TYPES)[number];

export interface MovementRule {
  /** "+" adds stock, "-" removes it, "±" either. */
  sign: '+' | '-' | '±';
  /** The kind of document `ref_id` points at; null when the movement stands on its own. */
  refType: string | null;
}

/** Every movement type the schema allows, with its sign and the document it refers to. */
export const MOVEMENT_RULES: Readonly<Record<StockMovementType, MovementRule>> = {
  opening: { sign: '+', refType: null },
  purchase: { sign: '+', refType: 'purchase_line' },
  purchase_return: { sign: '-', refType: 'purchase_return' },
  sale: { sign: '-', refType: 'sale' },
  sale_return: { sign: '+', refType: 'sale_return' },
  damage: { sign: '-', refType: 'sale_return' },
  adjustment: { sign: '±', refType: null },
  expiry_writeoff: { sign: '-', refType: null },
  transfer_out: { sign: '-', refType: 'stock_transfer' },
  transfer_in: { sign: '+', refType: 'stock_transfer' },
};
