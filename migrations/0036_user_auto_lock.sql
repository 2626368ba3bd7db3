ALTER TABLE users ADD COLUMN auto_lock_minutes integer;
