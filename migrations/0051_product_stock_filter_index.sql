-- The store's live products with what the stock counts ask of each (active, reorder level) and
-- their ids: the reorder badge, the inventory's count and its stock tabs walk this one small
-- index instead of reading every product's row.
CREATE INDEX idx_products_store_deleted_active_reorder ON products (store_id, deleted_at, is_active, reorder_level, id);
