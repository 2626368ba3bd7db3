-- A second search index of this PC's own, over the names of makers and salts (generics), so
-- that a word of a product search finds the makers and salts whose names hold it without
-- comparing every name. Like the product search index it is only a pre-filter: the search still
-- applies its full condition to the makers and salts it names, so the answers are those of a
-- search without it. It is never synced (no outbox capture), kept by the triggers below, and
-- built again by the migration runner when missing.
--
-- reference_search_rows gives each maker and salt a key of its own (rid) for the index, as
-- product_search_rows does for products; `kind` tells which table `ref_id` names.
CREATE TABLE reference_search_rows (
  rid INTEGER PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('maker', 'salt')),
  ref_id text NOT NULL,
  UNIQUE (kind, ref_id)
);
--> statement-breakpoint
-- A maker's entry holds its name in `maker`, a salt's in `salt`, with the search's eight ignored
-- characters removed (case is folded by the tokenizer); the other column stays empty.
CREATE VIRTUAL TABLE reference_search USING fts5(
  maker, salt,
  tokenize = 'trigram', content = '', contentless_delete = 1
);
--> statement-breakpoint
INSERT INTO reference_search_rows (kind, ref_id) SELECT 'maker', id FROM manufacturers ORDER BY rowid;
--> statement-breakpoint
INSERT INTO reference_search_rows (kind, ref_id) SELECT 'salt', id FROM generics ORDER BY rowid;
--> statement-breakpoint
INSERT INTO reference_search (rowid, maker, salt)
SELECT r.rid, replace(replace(replace(replace(replace(replace(replace(replace(t.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), ''
FROM reference_search_rows r JOIN manufacturers t ON t.id = r.ref_id WHERE r.kind = 'maker';
--> statement-breakpoint
INSERT INTO reference_search (rowid, maker, salt)
SELECT r.rid, '', replace(replace(replace(replace(replace(replace(replace(replace(t.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')
FROM reference_search_rows r JOIN generics t ON t.id = r.ref_id WHERE r.kind = 'salt';
--> statement-breakpoint
-- A row inserted under the id of one removed without its delete trigger (a REPLACE) takes that
-- id's entry over.
CREATE TRIGGER trg_manufacturers_search_insert AFTER INSERT ON manufacturers
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'maker' AND ref_id = NEW.id);
  DELETE FROM reference_search_rows WHERE kind = 'maker' AND ref_id = NEW.id;
  INSERT INTO reference_search_rows (kind, ref_id) VALUES ('maker', NEW.id);
  INSERT INTO reference_search (rowid, maker, salt)
  VALUES ((SELECT rid FROM reference_search_rows WHERE kind = 'maker' AND ref_id = NEW.id), replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_manufacturers_search_update AFTER UPDATE OF id, name ON manufacturers
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'maker' AND ref_id = OLD.id);
  DELETE FROM reference_search_rows WHERE kind = 'maker' AND ref_id = OLD.id;
  INSERT INTO reference_search_rows (kind, ref_id) VALUES ('maker', NEW.id);
  INSERT INTO reference_search (rowid, maker, salt)
  VALUES ((SELECT rid FROM reference_search_rows WHERE kind = 'maker' AND ref_id = NEW.id), replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_manufacturers_search_delete AFTER DELETE ON manufacturers
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'maker' AND ref_id = OLD.id);
  DELETE FROM reference_search_rows WHERE kind = 'maker' AND ref_id = OLD.id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_search_insert AFTER INSERT ON generics
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'salt' AND ref_id = NEW.id);
  DELETE FROM reference_search_rows WHERE kind = 'salt' AND ref_id = NEW.id;
  INSERT INTO reference_search_rows (kind, ref_id) VALUES ('salt', NEW.id);
  INSERT INTO reference_search (rowid, maker, salt)
  VALUES ((SELECT rid FROM reference_search_rows WHERE kind = 'salt' AND ref_id = NEW.id), '', replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''));
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_search_update AFTER UPDATE OF id, name ON generics
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'salt' AND ref_id = OLD.id);
  DELETE FROM reference_search_rows WHERE kind = 'salt' AND ref_id = OLD.id;
  INSERT INTO reference_search_rows (kind, ref_id) VALUES ('salt', NEW.id);
  INSERT INTO reference_search (rowid, maker, salt)
  VALUES ((SELECT rid FROM reference_search_rows WHERE kind = 'salt' AND ref_id = NEW.id), '', replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''));
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_search_delete AFTER DELETE ON generics
BEGIN
  DELETE FROM reference_search WHERE rowid IN (SELECT rid FROM reference_search_rows WHERE kind = 'salt' AND ref_id = OLD.id);
  DELETE FROM reference_search_rows WHERE kind = 'salt' AND ref_id = OLD.id;
END;
