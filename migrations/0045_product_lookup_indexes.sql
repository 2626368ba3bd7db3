-- Per-product lookups are written as product_id = ? AND store_id = ?. With only the store-wide
-- indexes the planner read every batch of the store for each product, so the cost grew with
-- products times batches; these lead with the store and the product.
CREATE INDEX idx_stock_movements_store_product ON stock_movements (store_id, product_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_batches_store_product ON batches (store_id, product_id, expiry);
--> statement-breakpoint
CREATE INDEX idx_product_units_store_product ON product_units (store_id, product_id);
--> statement-breakpoint
CREATE INDEX idx_sale_lines_store_product ON sale_lines (store_id, product_id);
--> statement-breakpoint
CREATE INDEX idx_purchase_lines_store_product ON purchase_lines (store_id, product_id);
