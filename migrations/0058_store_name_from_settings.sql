-- The shop's name and licence number move from the PC's own settings (app_meta) to its store
-- row, after 0057 has made the row's outbox capture carry them: this update is the row's first
-- copy with both values that the cloud receives. The keys are dropped only where a store row
-- took their values, so a name is never lost.
UPDATE store SET
  store_name = COALESCE((SELECT value FROM app_meta WHERE key = 'store_name'), store_name),
  drug_license_no = COALESCE((SELECT value FROM app_meta WHERE key = 'drug_license_no'), drug_license_no)
WHERE store_id = (SELECT value FROM app_meta WHERE key = 'store_id')
  AND EXISTS (SELECT 1 FROM app_meta WHERE key IN ('store_name', 'drug_license_no'));
--> statement-breakpoint
DELETE FROM app_meta
WHERE key IN ('store_name', 'drug_license_no')
  AND EXISTS (SELECT 1 FROM store WHERE store_id = (SELECT value FROM app_meta WHERE key = 'store_id'));
