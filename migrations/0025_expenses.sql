-- An expense is never deleted and changes once at most: its cancellation, which sets
-- cancelled_at (with who, why and updated_at).
CREATE TABLE expense_categories (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  name text NOT NULL,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer
);
--> statement-breakpoint
CREATE UNIQUE INDEX expense_categories_store_name_uq ON expense_categories (store_id, lower(name)) WHERE deleted_at IS NULL;
--> statement-breakpoint
CREATE TABLE expenses (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  expense_date integer NOT NULL,
  category_id text NOT NULL,
  category_name text NOT NULL,
  amount integer NOT NULL,
  payment_account_id text NOT NULL,
  reference_no text NOT NULL DEFAULT '',
  note text NOT NULL DEFAULT '',
  shift_id text,
  device_id text,
  user_id text NOT NULL,
  cancelled_at integer,
  cancelled_by text,
  cancel_reason text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  deleted_at integer,
  CONSTRAINT expenses_amount_ck CHECK (amount > 0 AND amount % 100 = 0)
);
--> statement-breakpoint
CREATE INDEX expenses_shift_idx ON expenses (shift_id);
--> statement-breakpoint
CREATE INDEX expenses_store_date_idx ON expenses (store_id, expense_date);
--> statement-breakpoint
CREATE TRIGGER trg_expenses_no_delete BEFORE DELETE ON expenses
BEGIN
  SELECT RAISE(ABORT, 'expenses: rows are never deleted');
END;
--> statement-breakpoint
CREATE TRIGGER trg_expenses_cancel_only BEFORE UPDATE ON expenses
WHEN OLD.cancelled_at IS NOT NULL
  OR NEW.cancelled_at IS NULL
  OR NEW.id IS NOT OLD.id
  OR NEW.store_id IS NOT OLD.store_id
  OR NEW.expense_date IS NOT OLD.expense_date
  OR NEW.category_id IS NOT OLD.category_id
  OR NEW.category_name IS NOT OLD.category_name
  OR NEW.amount IS NOT OLD.amount
  OR NEW.payment_account_id IS NOT OLD.payment_account_id
  OR NEW.reference_no IS NOT OLD.reference_no
  OR NEW.note IS NOT OLD.note
  OR NEW.shift_id IS NOT OLD.shift_id
  OR NEW.device_id IS NOT OLD.device_id
  OR NEW.user_id IS NOT OLD.user_id
  OR NEW.created_at IS NOT OLD.created_at
  OR NEW.deleted_at IS NOT OLD.deleted_at
BEGIN
  SELECT RAISE(ABORT, 'expenses: only a single cancellation may change an expense');
END;
