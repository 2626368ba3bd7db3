-- A retired barcode no longer holds its code: the code is unique among live rows only.
DROP INDEX product_barcodes_store_code_uq;
--> statement-breakpoint
CREATE UNIQUE INDEX product_barcodes_store_code_live_uq ON product_barcodes (store_id, code) WHERE deleted_at IS NULL;
--> statement-breakpoint
CREATE INDEX product_barcodes_product_idx ON product_barcodes (product_id);
--> statement-breakpoint
CREATE INDEX product_generics_product_idx ON product_generics (product_id);
--> statement-breakpoint
CREATE INDEX product_generics_generic_idx ON product_generics (generic_id);
--> statement-breakpoint
CREATE INDEX product_units_product_idx ON product_units (product_id);
--> statement-breakpoint
CREATE INDEX batches_product_idx ON batches (product_id, expiry);
--> statement-breakpoint
CREATE INDEX batches_supplier_idx ON batches (supplier_id);
--> statement-breakpoint
CREATE INDEX stock_movements_product_created_idx ON stock_movements (product_id, created_at);
--> statement-breakpoint
CREATE INDEX stock_movements_batch_idx ON stock_movements (batch_id);
--> statement-breakpoint
CREATE INDEX stock_movements_ref_idx ON stock_movements (ref_type, ref_id);
--> statement-breakpoint
CREATE INDEX purchase_lines_purchase_idx ON purchase_lines (purchase_id);
--> statement-breakpoint
CREATE INDEX purchase_lines_batch_idx ON purchase_lines (batch_id);
--> statement-breakpoint
CREATE INDEX purchases_supplier_idx ON purchases (supplier_id, created_at);
--> statement-breakpoint
CREATE INDEX supplier_ledger_supplier_idx ON supplier_ledger (supplier_id, created_at);
