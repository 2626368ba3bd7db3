-- The activity log stays on the shop's PC: its capture and its queued rows go. It stays
-- append-only; its guards are recreated here by hand because later generated migrations no
-- longer name the table.
DROP TRIGGER IF EXISTS trg_audit_log_outbox_insert;
--> statement-breakpoint
DELETE FROM outbox WHERE table_name = 'audit_log';
--> statement-breakpoint
DROP TRIGGER IF EXISTS trg_audit_log_no_update;
--> statement-breakpoint
CREATE TRIGGER trg_audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'append-only table: audit_log');
END;
--> statement-breakpoint
DROP TRIGGER IF EXISTS trg_audit_log_no_delete;
--> statement-breakpoint
CREATE TRIGGER trg_audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'append-only table: audit_log');
END;
