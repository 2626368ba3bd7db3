// Catalogue and stock tables: reference lists, products with their units, barcodes and
// generics, batches, the append-only movement ledger and the per-batch balance it keeps.
import { sql } from 'drizzle-orm';
import { check, index, integer, sqliteTable, text, uniqueIndex } from 'drizzle-orm/sqlite-core';

import { businessKey, flag, lifeTimes, optionalText, valueList } from '../columns';
import { BATCH_STATUSES, PRODUCT_SOURCES, STOCK_MOVEMENT_TYPES } from '../enums';

// Names stay taken by retired rows too: the unique index is not limited to live rows.
export const manufacturers = sqliteTable(
  'manufacturers',
  { ...businessKey(), name: text('name').notNull(), ...lifeTimes() },
  (t) => [uniqueIndex('manufacturers_store_name_uq').on(t.storeId, t.name)],
);

export const categories = sqliteTable(
  'categories',
  { ...businessKey(), name: text('name').notNull(), ...lifeTimes() },
  (t) => [uniqueIndex('categories_store_name_uq').on(t.storeId, t.name)],
);

export const generics = sqliteTable(
  'generics',
  { ...businessKey(), name: text('name').notNull(), ...lifeTimes() },
  (t) => [uniqueIndex('generics_store_name_uq').on(t.storeId, t.name)],
);

export const products = sqliteTable(
  'products',
  {
    ...businessKey(),
    name: text('name').notNull(),
    strength: optionalText('strength'),
    dosageForm: optionalText('dosage_form'),
    manufacturerId: text('manufacturer_id'),
    categoryId: text('category_id'),
    taxBps: integer('tax_bps').notNull().default(0),
    rxRequired: flag('rx_required', false),
    controlled: flag('controlled', false),
    reorderLevel: integer('reorder_level').notNull().default(0),
    rackLocation: optionalText('rack_location'),
    source: text('source', { enum: PRODUCT_SOURCES }).notNull().default('custom'),
    masterId: text('master_id'),
    isActive: flag('is_active', true),
    pctCode: optionalText('pct_code'),
    ...lifeTimes(),
  },
  (t) => [check('products_source_ck', sql`${t.source} IN (${valueList(PRODUCT_SOURCES)})`)],
);

export const productUnits = sqliteTable(
  'product_units',
  {
    ...businessKey(),
    productId: text('product_id').notNull(),
    name: text('name').notNull(),
    factor: integer('factor').notNull(),
    isBase: flag('is_base', false),
    canSell: flag('can_sell', true),
    canBuy: flag('can_buy', true),
    ...lifeTimes(),
  },
  (t) => [
    check('product_units_factor_ck', sql`${t.factor} > 0`),
    index('product_units_product_idx').on(t.productId),
  ],
);

export const productBarcodes = sqliteTable(
  'product_barcodes',
  {
    ...businessKey(),
    productId: text('product_id').notNull(),
    unitId: text('unit_id').notNull(),
    code: text('code').notNull(),
    ...lifeTimes(),
  },
  (t) => [
    index('product_barcodes_product_idx').on(t.productId),
    uniqueIndex('product_barcodes_store_code_live_uq').on(t.storeId, t.code).where(sql`${t.deletedAt} IS NULL`),
  ],
);

export const productGenerics = sqliteTable(
  'product_generics',
  {
    ...businessKey(),
    productId: text('product_id').notNull(),
    genericId: text('generic_id').notNull(),
    strength: optionalText('strength'),
    ...lifeTimes(),
  },
  (t) => [
    index('product_generics_generic_idx').on(t.genericId),
    index('product_generics_product_idx').on(t.productId),
  ],
);

export const batches = sqliteTable(
  'batches',
  {
    ...businessKey(),
    productId: text('product_id').notNull(),
    batchNo: text('batch_no').notNull(),
    expiry: integer('expiry').notNull(),
    packUnitId: text('pack_unit_id').notNull(),
    mrpPerPack: integer('mrp_per_pack').notNull(),
    tradePricePerPack: integer('trade_price_per_pack').notNull(),
    unitCostBase: integer('unit_cost_base').notNull(),
    supplierId: text('supplier_id'),
    purchaseLineId: text('purchase_line_id'),
    status: text('status', { enum: BATCH_STATUSES }).notNull().default('active'),
    ...lifeTimes(),
  },
  (t) => [
    check('batches_status_ck', sql`${t.status} IN (${valueList(BATCH_STATUSES)})`),
    index('batches_product_idx').on(t.productId, t.expiry),
    index('batches_supplier_idx').on(t.supplierId),
  ],
);

export const stockMovements = sqliteTable(
  'stock_movements',
  {
    ...businessKey(),
    batchId: text('batch_id').notNull(),
    productId: text('product_id').notNull(),
    qtyBase: integer('qty_base').notNull(),
    type: text('type', { enum: STOCK_MOVEMENT_TYPES }).notNull(),
    refType: text('ref_type'),
    refId: text('ref_id'),
    userId: text('user_id'),
    reason: text('reason'),
    createdAt: integer('created_at').notNull(),
  },
  (t) => [
    check('stock_movements_type_ck', sql`${t.type} IN (${valueList(STOCK_MOVEMENT_TYPES)})`),
    index('stock_movements_batch_idx').on(t.batchId),
    index('stock_movements_product_created_idx').on(t.productId, t.createdAt),
    index('stock_movements_ref_idx').on(t.refType, t.refId),
  ],
);

export const batchBalances = sqliteTable(
  'batch_balances',
  {
    batchId: text('batch_id').primaryKey(),
    qtyOnHand: integer('qty_on_hand').notNull().default(0),
  },
  (t) => [check('batch_balances_qty_ck', sql`${t.qtyOnHand} >= 0`)],
);
