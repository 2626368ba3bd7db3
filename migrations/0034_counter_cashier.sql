ALTER TABLE devices ADD COLUMN assigned_user_id text;
