-- Each product's reorder level beside its kept stock figure, so that the reorder badge counts the
-- products under their level from one small index instead of looking up every product's figure
-- (one b-tree search per product with a level: most of the badge's time on a large catalogue).
-- The row of the product's own store carries its level while the product is live and active,
-- else 0; a product with a level has its row even before it holds any stock. The level is
-- derived from the products like the figure is from the balances, so it is rebuilt with it.
ALTER TABLE product_stock ADD COLUMN reorder_level integer NOT NULL DEFAULT 0;
--> statement-breakpoint
INSERT INTO product_stock (store_id, product_id, qty_on_hand, reorder_level)
SELECT store_id, id, 0, reorder_level FROM products
 WHERE deleted_at IS NULL AND is_active = 1 AND reorder_level > 0
ON CONFLICT (store_id, product_id) DO UPDATE SET reorder_level = excluded.reorder_level;
--> statement-breakpoint
-- The products of a store under their level, and only those: the badge counts its entries
-- without reading the table.
CREATE INDEX idx_product_stock_under_reorder ON product_stock (store_id, qty_on_hand, reorder_level) WHERE reorder_level > 0 AND qty_on_hand < reorder_level;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_product_insert AFTER INSERT ON products
WHEN NEW.deleted_at IS NULL AND NEW.is_active = 1 AND NEW.reorder_level > 0
BEGIN
  INSERT INTO product_stock (store_id, product_id, qty_on_hand, reorder_level)
  VALUES (NEW.store_id, NEW.id, 0, NEW.reorder_level)
  ON CONFLICT (store_id, product_id) DO UPDATE SET reorder_level = excluded.reorder_level;
END;
--> statement-breakpoint
-- The old row lets the level go, and the new one takes it when the product still has one: a
-- change of level, of state or of store (or id) is one path.
CREATE TRIGGER trg_product_stock_product_update AFTER UPDATE OF id, store_id, reorder_level, is_active, deleted_at ON products
WHEN OLD.id IS NOT NEW.id OR OLD.store_id IS NOT NEW.store_id OR OLD.reorder_level IS NOT NEW.reorder_level
  OR OLD.is_active IS NOT NEW.is_active OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  UPDATE product_stock SET reorder_level = 0
   WHERE store_id = OLD.store_id AND product_id = OLD.id AND reorder_level <> 0;
  INSERT INTO product_stock (store_id, product_id, qty_on_hand, reorder_level)
  SELECT NEW.store_id, NEW.id, 0, NEW.reorder_level
   WHERE NEW.deleted_at IS NULL AND NEW.is_active = 1 AND NEW.reorder_level > 0
  ON CONFLICT (store_id, product_id) DO UPDATE SET reorder_level = excluded.reorder_level;
END;
--> statement-breakpoint
CREATE TRIGGER trg_product_stock_product_delete AFTER DELETE ON products
WHEN OLD.reorder_level > 0
BEGIN
  UPDATE product_stock SET reorder_level = 0
   WHERE store_id = OLD.store_id AND product_id = OLD.id AND reorder_level <> 0;
END;
--> statement-breakpoint
-- A store's live batches by expiry, now with the product and status the badge's batches past
-- their last day are grouped and filtered by: read from the index alone, like the expiry badge.
DROP INDEX idx_batches_store_deleted_expiry;
--> statement-breakpoint
CREATE INDEX idx_batches_store_deleted_expiry ON batches (store_id, deleted_at, expiry, id, product_id, status);
