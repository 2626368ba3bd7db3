CREATE INDEX outbox_row_idx ON outbox (table_name, row_id, seq);
