CREATE TABLE missed_sales (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  product_id text,
  name text NOT NULL,
  qty integer NOT NULL DEFAULT 1,
  unit_name text NOT NULL DEFAULT '',
  qty_base integer NOT NULL DEFAULT 1,
  note text NOT NULL DEFAULT '',
  user_id text NOT NULL,
  device_id text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT missed_sales_qty_ck CHECK (qty > 0 AND qty_base > 0)
);
--> statement-breakpoint
CREATE INDEX missed_sales_product_idx ON missed_sales (product_id);
--> statement-breakpoint
CREATE INDEX missed_sales_store_date_idx ON missed_sales (store_id, created_at);
--> statement-breakpoint
ALTER TABLE store ADD COLUMN strip_first integer NOT NULL DEFAULT false;
