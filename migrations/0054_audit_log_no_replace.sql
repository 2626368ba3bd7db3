-- The audit log is append-only, whoever writes it. An INSERT OR REPLACE (or REPLACE INTO) that
-- meets an existing row deletes that row first, and SQLite fires delete triggers for such a
-- delete only while the connection has recursive triggers on, which one statement can switch
-- off; trg_audit_log_no_delete alone would then let the row be swapped for another. An insert
-- that meets an existing row, by id or by rowid, is refused here before any conflict clause is
-- looked at. New rows carry new ids, so no writer's own inserts meet this.
CREATE TRIGGER trg_audit_log_no_replace BEFORE INSERT ON audit_log
WHEN EXISTS (SELECT 1 FROM audit_log WHERE id = NEW.id)
  OR EXISTS (SELECT 1 FROM audit_log WHERE rowid = NEW.rowid)
BEGIN
  SELECT RAISE(ABORT, 'append-only table: audit_log');
END;
