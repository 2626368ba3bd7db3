ALTER TABLE store ADD COLUMN round_totals integer NOT NULL DEFAULT false;
