// Tables of the work that leaves the PC: stock transfers and their receipts, the cache of
// incoming transfers, the tax authority queue, the cloud outbox and the main PC's LAN tables.
import { sql } from 'drizzle-orm';
import { check, index, integer, sqliteTable, text, uniqueIndex } from 'drizzle-orm/sqlite-core';

import { businessKey, flag, lifeTimes, optionalText, valueList } from '../columns';
import {
  FISCAL_DOC_TYPES,
  FISCAL_STATUSES,
  STOCK_TRANSFER_CLOUD_STATUSES,
  STOCK_TRANSFER_STATUSES,
} from '../enums';

export const stockTransfers = sqliteTable(
  'stock_transfers',
  {
    ...businessKey(),
    transferNo: text('transfer_no'),
    toStoreId: text('to_store_id').notNull(),
    toStoreName: optionalText('to_store_name'),
    status: text('status', { enum: STOCK_TRANSFER_STATUSES }).notNull().default('draft'),
    note: optionalText('note'),
    totalCost: integer('total_cost').notNull().default(0),
    createdBy: text('created_by').notNull(),
    sentAt: integer('sent_at'),
    cancelledAt: integer('cancelled_at'),
    cloudStatus: text('cloud_status', { enum: STOCK_TRANSFER_CLOUD_STATUSES }).notNull().default('local'),
    receivedSummaryJson: text('received_summary_json'),
    registerAttemptedAt: integer('register_attempted_at'),
    registerError: text('register_error'),
    ...lifeTimes(),
  },
  (t) => [
    check('stock_transfers_status_ck', sql`${t.status} IN (${valueList(STOCK_TRANSFER_STATUSES)})`),
    check(
      'stock_transfers_cloud_status_ck',
      sql`${t.cloudStatus} IN (${valueList(STOCK_TRANSFER_CLOUD_STATUSES)})`,
    ),
    check('stock_transfers_total_cost_ck', sql`${t.totalCost} >= 0`),
    index('stock_transfers_store_created_idx').on(t.storeId, t.createdAt),
    // Drafts have no number yet; NULLs are distinct, so any number of drafts fit.
    uniqueIndex('stock_transfers_store_no_uq').on(t.storeId, t.transferNo),
  ],
);

export const stockTransferLines = sqliteTable(
  'stock_transfer_lines',
  {
    ...businessKey(),
    transferId: text('transfer_id').notNull(),
    productId: text('product_id').notNull(),
    batchId: text('batch_id').notNull(),
    qtyBase: integer('qty_base').notNull(),
    unitCostBase: integer('unit_cost_base').notNull(),
    snapshotJson: text('snapshot_json'),
    ...lifeTimes(),
  },
  (t) => [
    check('stock_transfer_lines_qty_ck', sql`${t.qtyBase} > 0`),
    check('stock_transfer_lines_unit_cost_ck', sql`${t.unitCostBase} >= 0`),
    index('stock_transfer_lines_transfer_idx').on(t.transferId),
  ],
);

export const stockTransferReceipts = sqliteTable(
  'stock_transfer_receipts',
  {
    ...businessKey(),
    receiptNo: text('receipt_no').notNull(),
    transferId: text('transfer_id').notNull(),
    fromStoreId: text('from_store_id').notNull(),
    fromStoreName: optionalText('from_store_name'),
    totalCostReceived: integer('total_cost_received').notNull().default(0),
    totalCostLost: integer('total_cost_lost').notNull().default(0),
    receivedBy: text('received_by').notNull(),
    ...lifeTimes(),
  },
  (t) => [
    check(
      'stock_transfer_receipts_costs_ck',
      sql`${t.totalCostReceived} >= 0 AND ${t.totalCostLost} >= 0`,
    ),
    uniqueIndex('stock_transfer_receipts_store_transfer_uq').on(t.storeId, t.transferId),
  ],
);

export const stockTransferReceiptLines = sqliteTable(
  'stock_transfer_receipt_lines',
  {
    ...businessKey(),
    receiptId: text('receipt_id').notNull(),
    transferLineId: text('transfer_line_id').notNull(),
    productId: text('product_id').notNull(),
    batchId: text('batch_id').notNull(),
    qtySentBase: integer('qty_sent_base').notNull(),
    qtyReceivedBase: integer('qty_received_base').notNull(),
    unitCostBase: integer('unit_cost_base').notNull(),
    ...lifeTimes(),
  },
  (t) => [
    check(
      'stock_transfer_receipt_lines_qty_ck',
      sql`${t.qtySentBase} > 0 AND ${t.qtyReceivedBase} >= 0 AND ${t.qtyReceivedBase} <= ${t.qtySentBase}`,
    ),
    check('stock_transfer_receipt_lines_unit_cost_ck', sql`${t.unitCostBase} >= 0`),
    index('stock_transfer_receipt_lines_receipt_idx').on(t.receiptId),
  ],
);

export const incomingTransfers = sqliteTable(
  'incoming_transfers',
  {
    id: text('id').primaryKey(),
    storeId: text('store_id').notNull(),
    transferNo: text('transfer_no').notNull(),
    fromStoreId: text('from_store_id').notNull(),
    fromStoreName: optionalText('from_store_name'),
    sentAt: integer('sent_at').notNull(),
    registeredAt: integer('registered_at').notNull().default(0),
    totalCost: integer('total_cost').notNull().default(0),
    payloadJson: text('payload_json'),
    claimedAt: integer('claimed_at'),
    completedAt: integer('completed_at'),
    cachedAt: integer('cached_at').notNull().default(0),
  },
  (t) => [index('incoming_transfers_store_cached_idx').on(t.storeId, t.cachedAt)],
);

// One row per document for the tax authority, made by the insert triggers of sales and returns;
// its id is "sale:" or "return:" followed by the document id.
export const fiscalSubmissions = sqliteTable(
  'fiscal_submissions',
  {
    ...businessKey(),
    authority: text('authority').notNull(),
    docType: text('doc_type', { enum: FISCAL_DOC_TYPES }).notNull(),
    docId: text('doc_id').notNull(),
    deviceId: text('device_id'),
    status: text('status', { enum: FISCAL_STATUSES }).notNull(),
    fiscalInvoiceNo: text('fiscal_invoice_no'),
    qrPayload: text('qr_payload'),
    testMode: integer('test_mode').notNull().default(0),
    attempts: integer('attempts').notNull().default(0),
    lastErrorCode: text('last_error_code'),
    lastErrorMessage: text('last_error_message'),
    dependsOnId: text('depends_on_id'),
    sentAt: integer('sent_at'),
    answeredAt: integer('answered_at'),
    ...lifeTimes(),
  },
  (t) => [
    check('fiscal_submissions_doc_type_ck', sql`${t.docType} IN (${valueList(FISCAL_DOC_TYPES)})`),
    check('fiscal_submissions_status_ck', sql`${t.status} IN (${valueList(FISCAL_STATUSES)})`),
    uniqueIndex('fiscal_submissions_doc_uq').on(t.docType, t.docId),
    index('fiscal_submissions_status_idx').on(t.storeId, t.status, t.createdAt),
  ],
);

export const outbox = sqliteTable(
  'outbox',
  {
    seq: integer('seq').primaryKey({ autoIncrement: true }),
    tableName: text('table_name').notNull(),
    rowId: text('row_id').notNull(),
    op: text('op', { enum: ['insert', 'update'] }).notNull(),
    payload: text('payload').notNull(),
    createdAt: integer('created_at').notNull(),
    syncedAt: integer('synced_at'),
    attempts: integer('attempts').notNull().default(0),
    lastError: text('last_error'),
    parked: flag('parked', false),
  },
  (t) => [
    index('outbox_pending_idx').on(t.syncedAt, t.seq),
    index('outbox_row_idx').on(t.tableName, t.rowId, t.seq),
  ],
);

export const deviceCredentials = sqliteTable('device_credentials', {
  deviceId: text('device_id').primaryKey(),
  secretSha256: text('secret_sha256').notNull(),
  pairedAt: integer('paired_at').notNull(),
  revokedAt: integer('revoked_at'),
  lastSeenAt: integer('last_seen_at'),
  lastAddress: optionalText('last_address'),
});

export const lanAppliedRequests = sqliteTable(
  'lan_applied_requests',
  {
    requestId: text('request_id').primaryKey(),
    deviceId: text('device_id').notNull(),
    appliedAt: integer('applied_at').notNull(),
    resultJson: text('result_json').notNull(),
  },
  (t) => [index('lan_applied_requests_applied_idx').on(t.appliedAt)],
);
