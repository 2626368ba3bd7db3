-- Each product's stock on its live, active batches, whatever their expiry, per store of the
-- batches: the reorder badge reads it instead of summing the balance of every batch of the
-- store, and takes off only the stock of the active batches that have expired since. It is
-- derived from the balances as they are from the movements, so it is local to this PC like
-- them (never sent, never in the outbox) and rebuilt wherever they are. Its triggers follow
-- every change of a balance (each movement moves one) and every change of a batch that moves
-- the batch's stock in or out of a product's figure: its status, deletion, product or store.
CREATE TABLE product_stock (
  store_id text NOT NULL,
  product_id text NOT NULL,
  qty_on_hand integer NOT NULL,
  PRIMARY KEY (store_id, product_id)
) WITHOUT ROWID;
--> statement-breakpoint
INSERT INTO product_stock (store_id, product_id, qty_on_hand)
SELECT b.store_id, b.product_id, sum(bb.qty_on_hand)
  FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id
 WHERE b.deleted_at IS NULL AND b.status = 'active'
 GROUP BY b.store_id, b.product_id;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_balance_insert AFTER INSERT ON batch_balances
WHEN NEW.qty_on_hand <> 0
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT store_id, product_id, NEW.qty_on_hand FROM batches
   WHERE id = NEW.batch_id AND deleted_at IS NULL AND status = 'active'
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_balance_update AFTER UPDATE OF qty_on_hand ON batch_balances
WHEN NEW.qty_on_hand <> OLD.qty_on_hand
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT store_id, product_id, NEW.qty_on_hand - OLD.qty_on_hand FROM batches
   WHERE id = NEW.batch_id AND deleted_at IS NULL AND status = 'active'
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_balance_delete AFTER DELETE ON batch_balances
WHEN OLD.qty_on_hand <> 0
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT store_id, product_id, -OLD.qty_on_hand FROM batches
   WHERE id = OLD.batch_id AND deleted_at IS NULL AND status = 'active'
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
--> statement-breakpoint
-- A batch row written after its first movement (a restore's order, a hand repair) brings the
-- balance it already has.
CREATE TRIGGER trg_product_stock_batch_insert AFTER INSERT ON batches
WHEN NEW.deleted_at IS NULL AND NEW.status = 'active'
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT NEW.store_id, NEW.product_id, qty_on_hand FROM batch_balances
   WHERE batch_id = NEW.id AND qty_on_hand <> 0
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_batch_update AFTER UPDATE OF store_id, product_id, status, deleted_at ON batches
WHEN (OLD.deleted_at IS NULL AND OLD.status = 'active') OR (NEW.deleted_at IS NULL AND NEW.status = 'active')
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT OLD.store_id, OLD.product_id, -qty_on_hand FROM batch_balances
   WHERE batch_id = OLD.id AND qty_on_hand <> 0 AND OLD.deleted_at IS NULL AND OLD.status = 'active'
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT NEW.store_id, NEW.product_id, qty_on_hand FROM batch_balances
   WHERE batch_id = NEW.id AND qty_on_hand <> 0 AND NEW.deleted_at IS NULL AND NEW.status = 'active'
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_batch_delete AFTER DELETE ON batches
WHEN OLD.deleted_at IS NULL AND OLD.status = 'active'
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand)
  SELECT OLD.store_id, OLD.product_id, -qty_on_hand FROM batch_balances
   WHERE batch_id = OLD.id AND qty_on_hand <> 0
  ON CONFLICT (store_id, product_id) DO UPDATE SET qty_on_hand = qty_on_hand + excluded.qty_on_hand;
END;
