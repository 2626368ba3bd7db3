CREATE TABLE customer_ledger (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  customer_id text NOT NULL,
  amount integer NOT NULL,
  type text NOT NULL,
  ref_type text,
  ref_id text,
  user_id text,
  created_at integer NOT NULL,
  CONSTRAINT customer_ledger_type_ck CHECK (type IN ('sale_credit', 'payment', 'return_credit', 'adjustment')),
  CONSTRAINT customer_ledger_amount_ck CHECK (amount % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX customer_ledger_customer_idx ON customer_ledger (customer_id, created_at);
--> statement-breakpoint
CREATE TABLE customer_payments (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  customer_id text NOT NULL,
  payment_account_id text NOT NULL,
  amount integer NOT NULL,
  reference_no text NOT NULL DEFAULT '',
  shift_id text,
  user_id text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT customer_payments_amount_ck CHECK (amount > 0 AND amount % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX customer_payments_shift_idx ON customer_payments (shift_id);
--> statement-breakpoint
CREATE TABLE customers (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  phone text NOT NULL DEFAULT '',
  credit_limit integer NOT NULL DEFAULT 0,
  notes text NOT NULL DEFAULT '',
  is_active integer NOT NULL DEFAULT true,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT customers_credit_limit_ck CHECK (credit_limit >= 0 AND credit_limit % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX customers_name_idx ON customers (name);
--> statement-breakpoint
CREATE TABLE held_carts (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  cashier_id text NOT NULL,
  label text NOT NULL DEFAULT '',
  payload text NOT NULL,
  is_autosave integer NOT NULL DEFAULT false,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX held_carts_one_autosave_uq ON held_carts (store_id, cashier_id) WHERE is_autosave = 1 AND deleted_at IS NULL;
--> statement-breakpoint
CREATE TABLE sale_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  sale_id text NOT NULL,
  line_group integer NOT NULL,
  product_id text NOT NULL,
  batch_id text NOT NULL,
  unit_id text NOT NULL,
  qty integer NOT NULL,
  qty_base integer NOT NULL,
  pack_price integer NOT NULL,
  amount integer NOT NULL,
  discount integer NOT NULL DEFAULT 0,
  tax integer NOT NULL DEFAULT 0,
  line_total integer NOT NULL,
  unit_cost_base integer NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT sale_lines_whole_rupees_ck CHECK (amount % 100 = 0 AND discount % 100 = 0 AND line_total % 100 = 0),
  CONSTRAINT sale_lines_qty_ck CHECK (qty_base > 0)
);
--> statement-breakpoint
CREATE INDEX sale_lines_product_idx ON sale_lines (product_id);
--> statement-breakpoint
CREATE INDEX sale_lines_sale_idx ON sale_lines (sale_id);
--> statement-breakpoint
CREATE TABLE sale_payments (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  sale_id text NOT NULL,
  payment_account_id text,
  amount integer NOT NULL,
  received integer NOT NULL DEFAULT 0,
  change integer NOT NULL DEFAULT 0,
  reference_no text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT sale_payments_whole_rupees_ck CHECK (amount > 0 AND amount % 100 = 0 AND received % 100 = 0 AND change % 100 = 0 AND change >= 0)
);
--> statement-breakpoint
CREATE INDEX sale_payments_sale_idx ON sale_payments (sale_id);
--> statement-breakpoint
CREATE TABLE sale_return_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  sale_return_id text NOT NULL,
  sale_line_id text NOT NULL,
  batch_id text NOT NULL,
  qty_base integer NOT NULL,
  amount integer NOT NULL,
  restock integer NOT NULL DEFAULT true,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT sale_return_lines_ck CHECK (qty_base > 0 AND amount >= 0 AND amount % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX sale_return_lines_line_idx ON sale_return_lines (sale_line_id);
--> statement-breakpoint
CREATE TABLE sale_returns (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  return_no text NOT NULL,
  sale_id text NOT NULL,
  customer_id text,
  refund_account_id text,
  amount integer NOT NULL,
  reason text NOT NULL DEFAULT '',
  user_id text NOT NULL,
  approved_by text NOT NULL,
  shift_id text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT sale_returns_amount_ck CHECK (amount >= 0 AND amount % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX sale_returns_created_idx ON sale_returns (created_at);
--> statement-breakpoint
CREATE INDEX sale_returns_sale_idx ON sale_returns (sale_id);
--> statement-breakpoint
CREATE UNIQUE INDEX sale_returns_store_no_uq ON sale_returns (store_id, return_no);
--> statement-breakpoint
CREATE TABLE sales (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  invoice_no text NOT NULL,
  customer_id text,
  cashier_id text NOT NULL,
  shift_id text,
  doctor_name text NOT NULL DEFAULT '',
  subtotal integer NOT NULL,
  discount integer NOT NULL DEFAULT 0,
  tax integer NOT NULL DEFAULT 0,
  total integer NOT NULL,
  approved_by text,
  fbr_status text,
  fbr_invoice_no text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT sales_whole_rupees_ck CHECK (subtotal % 100 = 0 AND discount % 100 = 0 AND total % 100 = 0),
  CONSTRAINT sales_total_ck CHECK (total = subtotal - discount AND total >= 0)
);
--> statement-breakpoint
CREATE INDEX sales_created_idx ON sales (created_at);
--> statement-breakpoint
CREATE INDEX sales_customer_idx ON sales (customer_id);
--> statement-breakpoint
CREATE INDEX sales_shift_idx ON sales (shift_id);
--> statement-breakpoint
CREATE UNIQUE INDEX sales_store_invoice_uq ON sales (store_id, invoice_no);
--> statement-breakpoint
CREATE TABLE shifts (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  user_id text NOT NULL,
  opened_at integer NOT NULL,
  opening_cash integer NOT NULL,
  closed_at integer,
  expected_cash integer,
  counted_cash integer,
  difference integer,
  notes text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT shifts_opening_cash_ck CHECK (opening_cash >= 0 AND opening_cash % 100 = 0)
);
--> statement-breakpoint
CREATE UNIQUE INDEX shifts_one_open_per_user_uq ON shifts (store_id, user_id) WHERE closed_at IS NULL;
--> statement-breakpoint
CREATE INDEX shifts_opened_idx ON shifts (opened_at);
--> statement-breakpoint
ALTER TABLE store ADD COLUMN printer_name text NOT NULL DEFAULT '';
--> statement-breakpoint
ALTER TABLE store ADD COLUMN paper_width integer NOT NULL DEFAULT 80;
--> statement-breakpoint
ALTER TABLE store ADD COLUMN cash_drawer integer NOT NULL DEFAULT false;
--> statement-breakpoint
ALTER TABLE store ADD COLUMN auto_print integer NOT NULL DEFAULT true;
