-- Fiscal reporting: every sale and return of a store that reports to a tax authority gets a
-- submission row for the fiscal worker. store is rebuilt to carry the fiscal settings with a
-- CHECK on the print wait. The rebuild runs before the fiscal triggers are created: a trigger
-- that reads store and exists during the rename makes ALTER TABLE … RENAME fail.
CREATE TABLE fiscal_submissions (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  authority text NOT NULL,
  doc_type text NOT NULL,
  doc_id text NOT NULL,
  device_id text,
  status text NOT NULL,
  fiscal_invoice_no text,
  qr_payload text,
  attempts integer NOT NULL DEFAULT 0,
  last_error_code text,
  last_error_message text,
  depends_on_id text,
  sent_at integer,
  answered_at integer,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT fiscal_submissions_doc_type_ck CHECK (doc_type IN ('sale', 'sale_return')),
  CONSTRAINT fiscal_submissions_status_ck CHECK (status IN ('queued', 'sending', 'accepted', 'rejected', 'needs_check', 'before_go_live'))
);
--> statement-breakpoint
CREATE UNIQUE INDEX fiscal_submissions_doc_uq ON fiscal_submissions (doc_type, doc_id);
--> statement-breakpoint
CREATE INDEX fiscal_submissions_status_idx ON fiscal_submissions (store_id, status, created_at);
--> statement-breakpoint
ALTER TABLE products ADD COLUMN pct_code text NOT NULL DEFAULT '';
--> statement-breakpoint
ALTER TABLE devices ADD COLUMN fiscal_pos_id text NOT NULL DEFAULT '';
--> statement-breakpoint
ALTER TABLE sale_lines ADD COLUMN tax_bps integer;
--> statement-breakpoint
ALTER TABLE sale_returns ADD COLUMN fbr_status text;
--> statement-breakpoint
ALTER TABLE sale_returns ADD COLUMN fbr_invoice_no text;
--> statement-breakpoint
PRAGMA foreign_keys=OFF;
--> statement-breakpoint
CREATE TABLE __new_store (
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
  printer_name text NOT NULL DEFAULT '',
  paper_width integer NOT NULL DEFAULT 80,
  cash_drawer integer NOT NULL DEFAULT false,
  auto_print integer NOT NULL DEFAULT true,
  setup_completed_at integer,
  fiscal_authority text,
  fiscal_go_live_at integer,
  fiscal_print_wait_s integer NOT NULL DEFAULT 3,
  fiscal_service_fee integer NOT NULL DEFAULT false,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT store_fiscal_print_wait_ck CHECK (fiscal_print_wait_s BETWEEN 3 AND 10)
);
--> statement-breakpoint
INSERT INTO __new_store (id, store_id, address, phone, ntn, strn, logo, brand_color, receipt_footer, expiry_alert_days, default_tax_bps, invoice_prefix, auto_lock_minutes, allow_quick_receive, printer_name, paper_width, cash_drawer, auto_print, setup_completed_at, created_at, updated_at, deleted_at)
SELECT id, store_id, address, phone, ntn, strn, logo, brand_color, receipt_footer, expiry_alert_days, default_tax_bps, invoice_prefix, auto_lock_minutes, allow_quick_receive, printer_name, paper_width, cash_drawer, auto_print, setup_completed_at, created_at, updated_at, deleted_at FROM store;
--> statement-breakpoint
DROP TABLE store;
--> statement-breakpoint
ALTER TABLE __new_store RENAME TO store;
--> statement-breakpoint
PRAGMA foreign_keys=ON;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_sale_insert AFTER INSERT ON sales
WHEN (SELECT fiscal_authority FROM store WHERE id = NEW.store_id) IS NOT NULL
BEGIN
  INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, device_id, status, created_at, updated_at)
  SELECT 'sale:' || NEW.id, NEW.store_id, s.fiscal_authority, 'sale', NEW.id, NEW.device_id,
    CASE WHEN s.fiscal_go_live_at IS NOT NULL AND NEW.created_at >= s.fiscal_go_live_at
      THEN 'queued' ELSE 'before_go_live' END,
    NEW.created_at, NEW.created_at
  FROM store s WHERE s.id = NEW.store_id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_return_insert AFTER INSERT ON sale_returns
WHEN (SELECT fiscal_authority FROM store WHERE id = NEW.store_id) IS NOT NULL
BEGIN
  INSERT INTO fiscal_submissions
    (id, store_id, authority, doc_type, doc_id, device_id, status, depends_on_id, created_at, updated_at)
  SELECT 'return:' || NEW.id, NEW.store_id, s.fiscal_authority, 'sale_return', NEW.id, NEW.device_id,
    CASE WHEN s.fiscal_go_live_at IS NULL OR NEW.created_at < s.fiscal_go_live_at
        OR COALESCE((SELECT f.status FROM fiscal_submissions f WHERE f.id = 'sale:' || NEW.sale_id),
                    'before_go_live') = 'before_go_live'
      THEN 'before_go_live' ELSE 'queued' END,
    'sale:' || NEW.sale_id, NEW.created_at, NEW.created_at
  FROM store s WHERE s.id = NEW.store_id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_accepted_final BEFORE UPDATE ON fiscal_submissions
WHEN OLD.status = 'accepted'
BEGIN
  SELECT RAISE(ABORT, 'fiscal: accepted is final');
END;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_number_once BEFORE UPDATE OF fiscal_invoice_no ON fiscal_submissions
WHEN OLD.fiscal_invoice_no IS NOT NULL AND NEW.fiscal_invoice_no IS NOT OLD.fiscal_invoice_no
BEGIN
  SELECT RAISE(ABORT, 'fiscal: number is write-once');
END;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_identity_fixed BEFORE UPDATE ON fiscal_submissions
WHEN NEW.id IS NOT OLD.id OR NEW.doc_type IS NOT OLD.doc_type OR NEW.doc_id IS NOT OLD.doc_id
  OR NEW.device_id IS NOT OLD.device_id
BEGIN
  SELECT RAISE(ABORT, 'fiscal: identity is fixed');
END;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_no_delete BEFORE DELETE ON fiscal_submissions
BEGIN
  SELECT RAISE(ABORT, 'fiscal: rows are never deleted');
END;
