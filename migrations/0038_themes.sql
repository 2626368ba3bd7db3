ALTER TABLE store ADD COLUMN theme text NOT NULL DEFAULT 'graphite';
--> statement-breakpoint
ALTER TABLE users ADD COLUMN theme text;
