CREATE TABLE cash_entries (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  account_id text NOT NULL,
  type text NOT NULL,
  amount integer NOT NULL,
  counted integer,
  ref_id text,
  note text NOT NULL DEFAULT '',
  user_id text NOT NULL,
  device_id text,
  created_at integer NOT NULL,
  CONSTRAINT cash_entries_type_ck CHECK (type IN ('opening', 'owner_out', 'owner_in', 'move', 'count')),
  CONSTRAINT cash_entries_amount_ck CHECK (amount % 100 = 0),
  CONSTRAINT cash_entries_counted_ck CHECK (counted IS NULL OR (counted >= 0 AND counted % 100 = 0))
);
--> statement-breakpoint
CREATE INDEX cash_entries_account_idx ON cash_entries (account_id, created_at);
--> statement-breakpoint
CREATE INDEX cash_entries_store_created_idx ON cash_entries (store_id, created_at);
