-- stock_movements is rebuilt to admit the two transfer movement types (a CHECK cannot be
-- changed in place). The balance trigger and the append-only guards come back only after the
-- rows are copied: with the trigger in place every balance would be counted twice. The outbox
-- capture comes back with the next generated migration.
CREATE TABLE stock_transfer_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  transfer_id text NOT NULL,
  product_id text NOT NULL,
  batch_id text NOT NULL,
  qty_base integer NOT NULL,
  unit_cost_base integer NOT NULL,
  snapshot_json text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT stock_transfer_lines_qty_ck CHECK (qty_base > 0),
  CONSTRAINT stock_transfer_lines_unit_cost_ck CHECK (unit_cost_base >= 0)
);
--> statement-breakpoint
CREATE INDEX stock_transfer_lines_transfer_idx ON stock_transfer_lines (transfer_id);
--> statement-breakpoint
CREATE TABLE stock_transfer_receipt_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  receipt_id text NOT NULL,
  transfer_line_id text NOT NULL,
  product_id text NOT NULL,
  batch_id text NOT NULL,
  qty_sent_base integer NOT NULL,
  qty_received_base integer NOT NULL,
  unit_cost_base integer NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT stock_transfer_receipt_lines_qty_ck CHECK (qty_sent_base > 0 AND qty_received_base >= 0 AND qty_received_base <= qty_sent_base),
  CONSTRAINT stock_transfer_receipt_lines_unit_cost_ck CHECK (unit_cost_base >= 0)
);
--> statement-breakpoint
CREATE INDEX stock_transfer_receipt_lines_receipt_idx ON stock_transfer_receipt_lines (receipt_id);
--> statement-breakpoint
CREATE TABLE stock_transfer_receipts (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  receipt_no text NOT NULL,
  transfer_id text NOT NULL,
  from_store_id text NOT NULL,
  from_store_name text NOT NULL DEFAULT '',
  total_cost_received integer NOT NULL DEFAULT 0,
  total_cost_lost integer NOT NULL DEFAULT 0,
  received_by text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT stock_transfer_receipts_costs_ck CHECK (total_cost_received >= 0 AND total_cost_lost >= 0)
);
--> statement-breakpoint
CREATE UNIQUE INDEX stock_transfer_receipts_store_transfer_uq ON stock_transfer_receipts (store_id, transfer_id);
--> statement-breakpoint
CREATE TABLE stock_transfers (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  transfer_no text,
  to_store_id text NOT NULL,
  to_store_name text NOT NULL DEFAULT '',
  status text NOT NULL DEFAULT 'draft',
  note text NOT NULL DEFAULT '',
  total_cost integer NOT NULL DEFAULT 0,
  created_by text NOT NULL,
  sent_at integer,
  cancelled_at integer,
  cloud_status text NOT NULL DEFAULT 'local',
  received_summary_json text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT stock_transfers_status_ck CHECK (status IN ('draft', 'sent', 'cancelled')),
  CONSTRAINT stock_transfers_cloud_status_ck CHECK (cloud_status IN ('local', 'registered', 'receiving', 'received', 'cancelled')),
  CONSTRAINT stock_transfers_total_cost_ck CHECK (total_cost >= 0)
);
--> statement-breakpoint
CREATE INDEX stock_transfers_store_created_idx ON stock_transfers (store_id, created_at);
--> statement-breakpoint
CREATE UNIQUE INDEX stock_transfers_store_no_uq ON stock_transfers (store_id, transfer_no);
--> statement-breakpoint
CREATE TABLE stock_movements_new (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  batch_id text NOT NULL,
  product_id text NOT NULL,
  qty_base integer NOT NULL,
  type text NOT NULL,
  ref_type text,
  ref_id text,
  user_id text,
  reason text,
  created_at integer NOT NULL,
  CONSTRAINT stock_movements_type_ck CHECK (type IN ('opening', 'purchase', 'purchase_return', 'sale', 'sale_return', 'adjustment', 'expiry_writeoff', 'damage', 'transfer_out', 'transfer_in'))
);
--> statement-breakpoint
INSERT INTO stock_movements_new (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, user_id, reason, created_at)
SELECT id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, user_id, reason, created_at FROM stock_movements;
--> statement-breakpoint
DROP TABLE stock_movements;
--> statement-breakpoint
ALTER TABLE stock_movements_new RENAME TO stock_movements;
--> statement-breakpoint
CREATE INDEX stock_movements_product_created_idx ON stock_movements (product_id, created_at);
--> statement-breakpoint
CREATE INDEX stock_movements_batch_idx ON stock_movements (batch_id);
--> statement-breakpoint
CREATE INDEX stock_movements_ref_idx ON stock_movements (ref_type, ref_id);
--> statement-breakpoint
CREATE TRIGGER trg_batch_balances_upsert AFTER INSERT ON stock_movements
BEGIN
  INSERT INTO batch_balances (batch_id, qty_on_hand) VALUES (NEW.batch_id, 0)
    ON CONFLICT(batch_id) DO NOTHING;
  UPDATE batch_balances SET qty_on_hand = qty_on_hand + NEW.qty_base WHERE batch_id = NEW.batch_id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_stock_movements_no_update BEFORE UPDATE ON stock_movements
BEGIN
  SELECT RAISE(ABORT, 'append-only table: stock_movements');
END;
--> statement-breakpoint
CREATE TRIGGER trg_stock_movements_no_delete BEFORE DELETE ON stock_movements
BEGIN
  SELECT RAISE(ABORT, 'append-only table: stock_movements');
END;
