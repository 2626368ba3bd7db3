-- Each product's name, store and removal beside its id, so that a read of many products picked
-- by id for their names (the typo retry of a search reads tens of thousands on a large
-- catalogue) finds them in one small index instead of looking each one up in the id index and
-- then in the table, whose rows are ten times as wide.
CREATE INDEX idx_products_id_store_deleted_name ON products (id, store_id, deleted_at, name);
