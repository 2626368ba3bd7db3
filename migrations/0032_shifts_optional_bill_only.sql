ALTER TABLE devices ADD COLUMN bill_only integer NOT NULL DEFAULT false;
--> statement-breakpoint
ALTER TABLE store ADD COLUMN use_shifts integer NOT NULL DEFAULT true;
