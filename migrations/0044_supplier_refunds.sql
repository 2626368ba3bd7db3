-- A supplier paying money back is recorded as a negative payment.
DROP TRIGGER trg_supplier_payments_amount_bound;
--> statement-breakpoint
CREATE TRIGGER trg_supplier_payments_amount_bound BEFORE INSERT ON supplier_payments
WHEN NEW.amount = 0 OR NEW.amount < -10000000000 OR NEW.amount > 10000000000
BEGIN
  SELECT RAISE(ABORT, 'supplier_payments.amount out of range');
END;
