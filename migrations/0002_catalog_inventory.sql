CREATE TABLE categories (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX categories_store_name_uq ON categories (store_id, name);
--> statement-breakpoint
CREATE TABLE generics (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX generics_store_name_uq ON generics (store_id, name);
--> statement-breakpoint
CREATE TABLE manufacturers (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX manufacturers_store_name_uq ON manufacturers (store_id, name);
--> statement-breakpoint
CREATE TABLE product_barcodes (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  product_id text NOT NULL,
  unit_id text NOT NULL,
  code text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX product_barcodes_store_code_uq ON product_barcodes (store_id, code);
--> statement-breakpoint
CREATE TABLE product_generics (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  product_id text NOT NULL,
  generic_id text NOT NULL,
  strength text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE TABLE product_units (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  product_id text NOT NULL,
  name text NOT NULL,
  factor integer NOT NULL,
  is_base integer NOT NULL DEFAULT false,
  can_sell integer NOT NULL DEFAULT true,
  can_buy integer NOT NULL DEFAULT true,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT product_units_factor_ck CHECK (factor > 0)
);
--> statement-breakpoint
CREATE TABLE products (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  strength text NOT NULL DEFAULT '',
  dosage_form text NOT NULL DEFAULT '',
  manufacturer_id text,
  category_id text,
  tax_bps integer NOT NULL DEFAULT 0,
  rx_required integer NOT NULL DEFAULT false,
  controlled integer NOT NULL DEFAULT false,
  reorder_level integer NOT NULL DEFAULT 0,
  rack_location text NOT NULL DEFAULT '',
  source text NOT NULL DEFAULT 'custom',
  master_id text,
  is_active integer NOT NULL DEFAULT true,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT products_source_ck CHECK (source IN ('master', 'custom'))
);
--> statement-breakpoint
CREATE TABLE batch_balances (
  batch_id text PRIMARY KEY NOT NULL,
  qty_on_hand integer NOT NULL DEFAULT 0,
  CONSTRAINT batch_balances_qty_ck CHECK (qty_on_hand >= 0)
);
--> statement-breakpoint
CREATE TABLE batches (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  product_id text NOT NULL,
  batch_no text NOT NULL,
  expiry integer NOT NULL,
  pack_unit_id text NOT NULL,
  mrp_per_pack integer NOT NULL,
  trade_price_per_pack integer NOT NULL,
  unit_cost_base integer NOT NULL,
  supplier_id text,
  purchase_line_id text,
  status text NOT NULL DEFAULT 'active',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT batches_status_ck CHECK (status IN ('active', 'blocked', 'recalled'))
);
--> statement-breakpoint
CREATE TABLE stock_movements (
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
  CONSTRAINT stock_movements_type_ck CHECK (type IN ('opening', 'purchase', 'purchase_return', 'sale', 'sale_return', 'adjustment', 'expiry_writeoff', 'damage'))
);
