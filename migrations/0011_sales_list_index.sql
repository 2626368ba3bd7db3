CREATE INDEX sales_store_created_idx ON sales (store_id, created_at, id);
