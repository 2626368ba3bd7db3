CREATE TABLE audit_log (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  user_id text,
  approved_by text,
  action text NOT NULL,
  entity text,
  entity_id text,
  details text NOT NULL DEFAULT '{}',
  created_at integer NOT NULL
);
--> statement-breakpoint
CREATE INDEX audit_log_created_idx ON audit_log (created_at);
--> statement-breakpoint
CREATE TABLE payment_accounts (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  type text NOT NULL,
  account_title text NOT NULL DEFAULT '',
  account_no text NOT NULL DEFAULT '',
  require_reference integer NOT NULL DEFAULT false,
  show_on_receipt integer NOT NULL DEFAULT false,
  is_active integer NOT NULL DEFAULT true,
  sort_order integer NOT NULL DEFAULT 0,
  is_system integer NOT NULL DEFAULT false,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT payment_accounts_type_ck CHECK (type IN ('cash', 'bank', 'wallet', 'card'))
);
--> statement-breakpoint
CREATE TABLE store (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  address text NOT NULL DEFAULT '',
  phone text NOT NULL DEFAULT '',
  ntn text NOT NULL DEFAULT '',
  strn text NOT NULL DEFAULT '',
  logo text,
  brand_color text NOT NULL DEFAULT '#0a0a0a',
  receipt_footer text NOT NULL DEFAULT '',
  expiry_alert_days integer NOT NULL DEFAULT 90,
  default_tax_bps integer NOT NULL DEFAULT 0,
  invoice_prefix text NOT NULL DEFAULT 'INV',
  auto_lock_minutes integer NOT NULL DEFAULT 5,
  allow_quick_receive integer NOT NULL DEFAULT true,
  setup_completed_at integer,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE TABLE app_meta (
  key text PRIMARY KEY NOT NULL,
  value text NOT NULL
);
--> statement-breakpoint
CREATE TABLE outbox (
  seq integer PRIMARY KEY AUTOINCREMENT NOT NULL,
  table_name text NOT NULL,
  row_id text NOT NULL,
  op text NOT NULL,
  payload text NOT NULL,
  created_at integer NOT NULL,
  synced_at integer,
  attempts integer NOT NULL DEFAULT 0,
  last_error text,
  parked integer NOT NULL DEFAULT false
);
--> statement-breakpoint
CREATE INDEX outbox_pending_idx ON outbox (synced_at, seq);
--> statement-breakpoint
CREATE TABLE sequences (
  name text NOT NULL,
  year integer NOT NULL,
  next_value integer NOT NULL,
  PRIMARY KEY (name, year)
);
--> statement-breakpoint
CREATE TABLE users (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  username text NOT NULL,
  password_hash text NOT NULL,
  pin_hash text NOT NULL,
  role text NOT NULL,
  max_discount_bps integer NOT NULL DEFAULT 0,
  is_active integer NOT NULL DEFAULT true,
  last_login_at integer,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT users_role_ck CHECK (role IN ('owner', 'cashier'))
);
--> statement-breakpoint
CREATE UNIQUE INDEX users_store_username_uq ON users (store_id, username);
