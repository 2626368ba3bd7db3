-- Answers of the authority's test service are not final: a store may move from testing to live
-- and send the same documents again.
ALTER TABLE fiscal_submissions ADD COLUMN test_mode integer NOT NULL DEFAULT 0;
--> statement-breakpoint
DROP TRIGGER trg_fiscal_accepted_final;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_accepted_final BEFORE UPDATE ON fiscal_submissions
WHEN OLD.status = 'accepted' AND OLD.test_mode = 0
BEGIN
  SELECT RAISE(ABORT, 'fiscal: accepted is final');
END;
--> statement-breakpoint
DROP TRIGGER trg_fiscal_number_once;
--> statement-breakpoint
CREATE TRIGGER trg_fiscal_number_once BEFORE UPDATE OF fiscal_invoice_no ON fiscal_submissions
WHEN OLD.fiscal_invoice_no IS NOT NULL AND NEW.fiscal_invoice_no IS NOT OLD.fiscal_invoice_no
  AND OLD.test_mode = 0
BEGIN
  SELECT RAISE(ABORT, 'fiscal: number is write-once');
END;
