-- Indexes for the store-wide lists and reports of the screens.
CREATE INDEX idx_audit_log_action ON audit_log (action);
--> statement-breakpoint
CREATE INDEX idx_audit_log_store_created ON audit_log (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_products_store_name ON products (store_id, name);
--> statement-breakpoint
CREATE INDEX idx_product_units_store ON product_units (store_id);
--> statement-breakpoint
CREATE INDEX idx_batches_store_expiry ON batches (store_id, expiry);
--> statement-breakpoint
CREATE INDEX idx_stock_movements_store_created ON stock_movements (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_sales_store_customer_created ON sales (store_id, customer_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_customers_store_name ON customers (store_id, name);
--> statement-breakpoint
CREATE INDEX idx_customer_ledger_store_created ON customer_ledger (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_customer_payments_account_created ON customer_payments (payment_account_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_customer_payments_store_created ON customer_payments (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_suppliers_store_name ON suppliers (store_id, name);
--> statement-breakpoint
CREATE INDEX idx_purchases_store_created ON purchases (store_id, created_at, id);
--> statement-breakpoint
CREATE INDEX idx_purchases_store_invoice_date ON purchases (store_id, invoice_date);
--> statement-breakpoint
CREATE INDEX idx_purchase_returns_store_created ON purchase_returns (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_purchase_return_lines_return ON purchase_return_lines (purchase_return_id);
--> statement-breakpoint
CREATE INDEX idx_supplier_ledger_store_created ON supplier_ledger (store_id, created_at);
--> statement-breakpoint
CREATE INDEX idx_stock_transfer_receipts_store_created ON stock_transfer_receipts (store_id, created_at);
