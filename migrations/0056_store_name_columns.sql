ALTER TABLE store ADD COLUMN store_name text NOT NULL DEFAULT '';
--> statement-breakpoint
ALTER TABLE store ADD COLUMN drug_license_no text NOT NULL DEFAULT '';
