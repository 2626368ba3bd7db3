-- Transfers already sent but never registered count as offered to the cloud at their
-- sending time, so the cloud worker treats them like every later send. From here on the
-- handshake only moves forward, whoever writes the row.
ALTER TABLE stock_transfers ADD COLUMN register_attempted_at integer;
--> statement-breakpoint
ALTER TABLE stock_transfers ADD COLUMN register_error text;
--> statement-breakpoint
UPDATE stock_transfers SET register_attempted_at = COALESCE(sent_at, updated_at)
WHERE status = 'sent' AND cloud_status = 'local' AND register_attempted_at IS NULL;
--> statement-breakpoint
CREATE TRIGGER trg_stock_transfers_cloud_status_guard BEFORE UPDATE ON stock_transfers
WHEN (NEW.cloud_status IS 'local' AND OLD.cloud_status IS NOT 'local')
  OR (OLD.cloud_status IN ('received', 'cancelled') AND NEW.cloud_status IS NOT OLD.cloud_status)
  OR (OLD.register_attempted_at IS NOT NULL AND NEW.register_attempted_at IS NOT OLD.register_attempted_at)
BEGIN
  SELECT RAISE(ABORT, 'stock_transfers: the cloud handshake cannot move backwards');
END;
