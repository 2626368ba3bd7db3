-- Every PC of a store gets a devices row; the autosaved cart becomes one per cashier and PC.
-- The database's store id in app_meta is bound once and can then neither change nor go.
CREATE TABLE device_credentials (
  device_id text PRIMARY KEY NOT NULL,
  secret_sha256 text NOT NULL,
  paired_at integer NOT NULL,
  revoked_at integer,
  last_seen_at integer,
  last_address text NOT NULL DEFAULT ''
);
--> statement-breakpoint
CREATE TABLE devices (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  kind text NOT NULL,
  machine_id text NOT NULL DEFAULT '',
  printer_name text NOT NULL DEFAULT '',
  paper_width integer NOT NULL DEFAULT 80,
  cash_drawer integer NOT NULL DEFAULT false,
  auto_print integer NOT NULL DEFAULT true,
  app_version text NOT NULL DEFAULT '',
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT devices_kind_ck CHECK (kind IN ('main', 'counter')),
  CONSTRAINT devices_paper_width_ck CHECK (paper_width IN (80, 58))
);
--> statement-breakpoint
CREATE UNIQUE INDEX devices_one_main_uq ON devices (store_id) WHERE kind = 'main' AND deleted_at IS NULL;
--> statement-breakpoint
CREATE UNIQUE INDEX devices_store_name_uq ON devices (store_id, name) WHERE deleted_at IS NULL;
--> statement-breakpoint
CREATE TABLE lan_applied_requests (
  request_id text PRIMARY KEY NOT NULL,
  device_id text NOT NULL,
  applied_at integer NOT NULL,
  result_json text NOT NULL
);
--> statement-breakpoint
CREATE INDEX lan_applied_requests_applied_idx ON lan_applied_requests (applied_at);
--> statement-breakpoint
DROP INDEX held_carts_one_autosave_uq;
--> statement-breakpoint
ALTER TABLE held_carts ADD COLUMN device_id text;
--> statement-breakpoint
CREATE UNIQUE INDEX held_carts_one_autosave_uq ON held_carts (store_id, cashier_id, device_id) WHERE is_autosave = 1 AND deleted_at IS NULL;
--> statement-breakpoint
ALTER TABLE audit_log ADD COLUMN device_id text;
--> statement-breakpoint
ALTER TABLE customer_payments ADD COLUMN device_id text;
--> statement-breakpoint
ALTER TABLE sale_returns ADD COLUMN device_id text;
--> statement-breakpoint
ALTER TABLE sales ADD COLUMN device_id text;
--> statement-breakpoint
CREATE INDEX sales_store_device_created_idx ON sales (store_id, device_id, created_at);
--> statement-breakpoint
ALTER TABLE shifts ADD COLUMN device_id text;
--> statement-breakpoint
CREATE TRIGGER app_meta_store_id_no_update BEFORE UPDATE ON app_meta
WHEN OLD.key = 'store_id'
BEGIN
  SELECT RAISE(ABORT, 'app_meta.store_id is fixed');
END;
--> statement-breakpoint
CREATE TRIGGER app_meta_store_id_no_delete BEFORE DELETE ON app_meta
WHEN OLD.key = 'store_id'
BEGIN
  SELECT RAISE(ABORT, 'app_meta.store_id is fixed');
END;
