-- Indexes that hold everything the badges, the balances and the inventory figures read, so that
-- each of those reads walks one small index in order instead of visiting table rows one seek at
-- a time.
-- A batch's balance by its batch: the balance rides in the index, so a lookup is one seek.
CREATE INDEX idx_batch_balances_batch_qty ON batch_balances (batch_id, qty_on_hand);
--> statement-breakpoint
-- A product's live batches in expiry order (the id breaks ties, as the batch lists order them),
-- with their status: the stock figures of a product (on hand, sellable now, nearest expiry)
-- never read a batch row, and its batches are listed in order without a sort.
CREATE INDEX idx_batches_store_product_deleted_expiry ON batches (store_id, product_id, deleted_at, expiry, id, status);
--> statement-breakpoint
-- The store's live batches by expiry, with their id: the expiry badge reads only the batches
-- that fall within its window.
CREATE INDEX idx_batches_store_deleted_expiry ON batches (store_id, deleted_at, expiry, id);
--> statement-breakpoint
-- An account's ledger amounts in account order: a balance, in a list or in a total over every
-- account, sums one run of the index without a table row of the ledger.
CREATE INDEX idx_customer_ledger_customer_store_amount ON customer_ledger (customer_id, store_id, amount);
--> statement-breakpoint
CREATE INDEX idx_supplier_ledger_supplier_store_amount ON supplier_ledger (supplier_id, store_id, amount);
--> statement-breakpoint
-- The live accounts of a store with their ids: a total over every account's balance never reads
-- an account's row.
CREATE INDEX idx_customers_store_deleted ON customers (store_id, deleted_at, id);
--> statement-breakpoint
CREATE INDEX idx_suppliers_store_deleted ON suppliers (store_id, deleted_at, id);
