-- The cloud status shows how many outbox rows wait to be sent (unsynced, not parked) and how many
-- are parked (unsynced, parked), and every push reports the first number. A shop that is not
-- linked keeps every change in the outbox, millions of rows in a year, and counting them on each
-- status poll held the one connection for seconds. The two numbers are kept in this one row
-- instead, by triggers on the outbox, so every writer of the outbox keeps them exact: the sync
-- triggers' inserts, marking rows synced, parking and un-parking them, and deleting them.
CREATE TABLE outbox_counts (
  id integer PRIMARY KEY NOT NULL CHECK (id = 1),
  pending integer NOT NULL,
  parked integer NOT NULL
);
--> statement-breakpoint
INSERT INTO outbox_counts (id, pending, parked)
SELECT 1, COALESCE(SUM(parked = 0), 0), COALESCE(SUM(parked = 1), 0) FROM outbox WHERE synced_at IS NULL;
--> statement-breakpoint
CREATE TRIGGER trg_outbox_counts_insert AFTER INSERT ON outbox
WHEN NEW.synced_at IS NULL
BEGIN
  UPDATE outbox_counts SET pending = pending + (NEW.parked = 0), parked = parked + (NEW.parked = 1) WHERE id = 1;
END;
--> statement-breakpoint
CREATE TRIGGER trg_outbox_counts_update AFTER UPDATE OF synced_at, parked ON outbox
WHEN (OLD.synced_at IS NULL) IS NOT (NEW.synced_at IS NULL) OR OLD.parked IS NOT NEW.parked
BEGIN
  UPDATE outbox_counts SET
    pending = pending - (OLD.synced_at IS NULL AND OLD.parked = 0) + (NEW.synced_at IS NULL AND NEW.parked = 0),
    parked = parked - (OLD.synced_at IS NULL AND OLD.parked = 1) + (NEW.synced_at IS NULL AND NEW.parked = 1)
  WHERE id = 1;
END;
--> statement-breakpoint
CREATE TRIGGER trg_outbox_counts_delete AFTER DELETE ON outbox
WHEN OLD.synced_at IS NULL
BEGIN
  UPDATE outbox_counts SET pending = pending - (OLD.parked = 0), parked = parked - (OLD.parked = 1) WHERE id = 1;
END;
