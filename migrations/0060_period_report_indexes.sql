-- Indexes that hold everything the period reports and the cash book read of the sales, their
-- lines and payments, and of the stock movements they price, so that a year's report walks the
-- documents of its range and each sale's lines and payments in an index, instead of looking
-- every row up in its table one seek at a time.
-- A store's sales by time, live or not, with the sums and the cashier the reports group by.
CREATE INDEX idx_sales_store_created_deleted ON sales (store_id, created_at, deleted_at, id, subtotal, discount, total, cashier_id);
--> statement-breakpoint
-- A sale's lines, live or not, with the product, rate, quantity, totals and cost the reports sum.
CREATE INDEX idx_sale_lines_sale_deleted ON sale_lines (sale_id, deleted_at, product_id, tax_bps, qty_base, line_total, unit_cost_base, tax);
--> statement-breakpoint
-- A sale's payments, live or not, with the account and amount the cash book sums.
CREATE INDEX idx_sale_payments_sale_deleted ON sale_payments (sale_id, deleted_at, payment_account_id, amount);
--> statement-breakpoint
-- A store's movements of one type by time, now with the batch, quantity and kind of document the
-- loss figures read of each (write-offs, damage, hand adjustments): a year's losses are summed
-- from the index, without a movement row.
DROP INDEX idx_stock_movements_store_type_created;
--> statement-breakpoint
CREATE INDEX idx_stock_movements_store_type_created ON stock_movements (store_id, type, created_at, batch_id, qty_base, ref_type);
