-- The (store_id, created_at) index was preferred by the planner for a product's movement
-- history (store and product, ordered by time) and then scanned the whole store's movements. The
-- type-led index serves the write-off and profit queries, which filter on the movement type, and
-- is never chosen for a product's history.
DROP INDEX idx_stock_movements_store_created;
--> statement-breakpoint
CREATE INDEX idx_stock_movements_store_type_created ON stock_movements (store_id, type, created_at);
