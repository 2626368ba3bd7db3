-- The Tax page's list of products without a PCT code ranks each by its last sale. These two
-- indexes hold only live rows, and with them that ranking finds a product's lines and each
-- line's sale time without reading a row of the two largest tables. The ranking names them
-- (INDEXED BY); being partial, they leave every other statement's plan as it was.
CREATE INDEX idx_sale_lines_product_sale_deleted ON sale_lines (product_id, sale_id, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_sales_id_created_deleted ON sales (id, created_at, deleted_at) WHERE deleted_at IS NULL;
