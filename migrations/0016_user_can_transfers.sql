ALTER TABLE users ADD COLUMN can_transfers integer NOT NULL DEFAULT false;
