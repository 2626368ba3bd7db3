-- A movement that would take its batch below zero is refused before it is stored, whatever
-- conflict clause the writer gives. The balance CHECK alone is not enough: under INSERT OR IGNORE
-- SQLite ignores the failing balance update and keeps the movement, and INSERT OR FAIL outside a
-- transaction keeps the movement without its balance. The message is the CHECK's own, so callers
-- that look for batch_balances still recognise it. Out-of-range quantities are left to
-- trg_stock_movements_qty_bound and its message, whichever trigger SQLite fires first.
CREATE TRIGGER trg_stock_movements_balance_guard BEFORE INSERT ON stock_movements
WHEN NEW.qty_base BETWEEN -100000000 AND 100000000
  AND COALESCE((SELECT qty_on_hand FROM batch_balances WHERE batch_id = NEW.batch_id), 0) + NEW.qty_base < 0
BEGIN
  SELECT RAISE(ABORT, 'CHECK constraint failed: batch_balances_qty_ck');
END;
