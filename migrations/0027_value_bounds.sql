-- The limits of the page's input schemas, kept by the database whoever writes the row:
-- 100,000,000 base units of stock, 10,000,000,000 paisa of money and 2^53 - 1 paisa on a ledger
-- (the largest integer the page's numbers hold exactly); a balance, being a sum, may reach 10^12.
-- Without them a value past 2^63 - 1 would be stored as a real number. They are insert triggers
-- because adding a CHECK would mean rebuilding live, synced tables.
CREATE TRIGGER trg_stock_movements_qty_bound BEFORE INSERT ON stock_movements
WHEN NEW.qty_base < -100000000 OR NEW.qty_base > 100000000
BEGIN
  SELECT RAISE(ABORT, 'stock_movements.qty_base out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_batch_balances_qty_bound_insert BEFORE INSERT ON batch_balances
WHEN NEW.qty_on_hand > 1000000000000
BEGIN
  SELECT RAISE(ABORT, 'batch_balances.qty_on_hand out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_batch_balances_qty_bound_update BEFORE UPDATE ON batch_balances
WHEN NEW.qty_on_hand > 1000000000000
BEGIN
  SELECT RAISE(ABORT, 'batch_balances.qty_on_hand out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_supplier_payments_amount_bound BEFORE INSERT ON supplier_payments
WHEN NEW.amount < 1 OR NEW.amount > 10000000000
BEGIN
  SELECT RAISE(ABORT, 'supplier_payments.amount out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_supplier_ledger_amount_bound BEFORE INSERT ON supplier_ledger
WHEN NEW.amount < -9007199254740991 OR NEW.amount > 9007199254740991
BEGIN
  SELECT RAISE(ABORT, 'supplier_ledger.amount out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_purchase_return_lines_qty_bound BEFORE INSERT ON purchase_return_lines
WHEN NEW.qty_base < 1 OR NEW.qty_base > 100000000
BEGIN
  SELECT RAISE(ABORT, 'purchase_return_lines.qty_base out of range');
END;
--> statement-breakpoint
CREATE TRIGGER trg_purchase_return_lines_amount_bound BEFORE INSERT ON purchase_return_lines
WHEN NEW.amount < 0 OR NEW.amount > 10000000000
BEGIN
  SELECT RAISE(ABORT, 'purchase_return_lines.amount out of range');
END;
