CREATE TABLE incoming_transfers (
  id text PRIMARY KEY NOT NULL,
  store_id text NOT NULL,
  transfer_no text NOT NULL,
  from_store_id text NOT NULL,
  from_store_name text NOT NULL DEFAULT '',
  sent_at integer NOT NULL,
  registered_at integer NOT NULL DEFAULT 0,
  total_cost integer NOT NULL DEFAULT 0,
  payload_json text,
  claimed_at integer,
  completed_at integer,
  cached_at integer NOT NULL DEFAULT 0
);
--> statement-breakpoint
CREATE INDEX incoming_transfers_store_cached_idx ON incoming_transfers (store_id, cached_at);
