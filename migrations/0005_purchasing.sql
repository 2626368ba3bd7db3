CREATE TABLE purchase_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  purchase_id text NOT NULL,
  product_id text NOT NULL,
  unit_id text NOT NULL,
  batch_no text NOT NULL,
  expiry integer NOT NULL,
  qty integer NOT NULL,
  bonus_qty integer NOT NULL DEFAULT 0,
  trade_price integer NOT NULL,
  discount_bps integer NOT NULL DEFAULT 0,
  tax integer NOT NULL DEFAULT 0,
  mrp integer NOT NULL,
  line_total integer NOT NULL,
  batch_id text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE TABLE purchase_return_lines (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  purchase_return_id text NOT NULL,
  batch_id text NOT NULL,
  qty_base integer NOT NULL,
  amount integer NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE TABLE purchase_returns (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  supplier_id text NOT NULL,
  reason text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT purchase_returns_reason_ck CHECK (reason IN ('expiry_claim', 'damage'))
);
--> statement-breakpoint
CREATE TABLE purchases (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  supplier_id text NOT NULL,
  supplier_invoice_no text NOT NULL DEFAULT '',
  invoice_date integer NOT NULL,
  status text NOT NULL DEFAULT 'draft',
  subtotal integer NOT NULL DEFAULT 0,
  discount integer NOT NULL DEFAULT 0,
  tax integer NOT NULL DEFAULT 0,
  total integer NOT NULL DEFAULT 0,
  paid integer NOT NULL DEFAULT 0,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT purchases_status_ck CHECK (status IN ('draft', 'posted'))
);
--> statement-breakpoint
CREATE TABLE supplier_ledger (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  supplier_id text NOT NULL,
  amount integer NOT NULL,
  type text NOT NULL,
  ref_type text,
  ref_id text,
  created_at integer NOT NULL,
  CONSTRAINT supplier_ledger_type_ck CHECK (type IN ('purchase', 'purchase_return', 'payment', 'adjustment'))
);
--> statement-breakpoint
CREATE TABLE supplier_payments (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  supplier_id text NOT NULL,
  payment_account_id text NOT NULL,
  amount integer NOT NULL,
  reference_no text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE TABLE suppliers (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  phone text NOT NULL DEFAULT '',
  address text NOT NULL DEFAULT '',
  ntn text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
