-- The balance row is made at zero first and then moved by the movement's quantity, so the
-- CHECK on batch_balances tests the resulting balance: a movement that would take a batch below
-- zero fails its statement. A single upsert would test the movement's own quantity instead (the
-- CHECK runs before the conflict is resolved). INSERT OR IGNORE is not used for the zero row: an
-- outer OR REPLACE would then reset the balance, and an outer OR ABORT/FAIL/ROLLBACK would fail
-- on every batch that already has a balance.
CREATE TRIGGER trg_batch_balances_upsert AFTER INSERT ON stock_movements
BEGIN
  INSERT INTO batch_balances (batch_id, qty_on_hand) VALUES (NEW.batch_id, 0)
    ON CONFLICT(batch_id) DO NOTHING;
  UPDATE batch_balances SET qty_on_hand = qty_on_hand + NEW.qty_base WHERE batch_id = NEW.batch_id;
END;
