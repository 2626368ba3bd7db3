-- A second search index of this PC's own, over names: of makers and salts (generics), so that a
-- word of a product search finds the makers and salts whose names hold it without comparing
-- every name, and of products alone, so that the typo search can look up the two-character
-- stretches of a word in names only. Like the product search index it is only a pre-filter: the
-- search still applies its full condition to the rows it names, so the answers are those of a
-- search without it. It is never synced (no outbox capture), kept by the triggers below, and
-- built again by the migration runner when missing.
--
-- name_search_rows gives each maker, salt and product a key of its own (rid) for the index, as
-- product_search_rows does for products; `kind` tells which table `ref_id` names.
CREATE TABLE name_search_rows (
  rid INTEGER PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('maker', 'salt', 'product')),
  ref_id text NOT NULL,
  UNIQUE (kind, ref_id)
);
--> statement-breakpoint
-- A maker's entry holds its name in `maker`, a salt's in `salt`, with the search's eight ignored
-- characters removed (case is folded by the tokenizer). A product's holds its name in `pairs`,
-- so removed and lower-cased, with a bar after each character the product index's `pairs` marks,
-- so that the trigram "a|b" finds the two characters "ab" within the name alone. The other
-- columns of an entry stay empty.
CREATE VIRTUAL TABLE name_search USING fts5(
  maker, salt, pairs,
  tokenize = 'trigram', content = '', contentless_delete = 1
);
--> statement-breakpoint
INSERT INTO name_search_rows (kind, ref_id) SELECT 'maker', id FROM manufacturers ORDER BY rowid;
--> statement-breakpoint
INSERT INTO name_search_rows (kind, ref_id) SELECT 'salt', id FROM generics ORDER BY rowid;
--> statement-breakpoint
INSERT INTO name_search_rows (kind, ref_id) SELECT 'product', id FROM products ORDER BY rowid;
--> statement-breakpoint
INSERT INTO name_search (rowid, maker, salt, pairs)
SELECT r.rid, replace(replace(replace(replace(replace(replace(replace(replace(t.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '', ''
FROM name_search_rows r JOIN manufacturers t ON t.id = r.ref_id WHERE r.kind = 'maker';
--> statement-breakpoint
INSERT INTO name_search (rowid, maker, salt, pairs)
SELECT r.rid, '', replace(replace(replace(replace(replace(replace(replace(replace(t.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), ''
FROM name_search_rows r JOIN generics t ON t.id = r.ref_id WHERE r.kind = 'salt';
--> statement-breakpoint
INSERT INTO name_search (rowid, maker, salt, pairs)
SELECT r.rid, '', '', replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(t.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|')
FROM name_search_rows r JOIN products t ON t.id = r.ref_id WHERE r.kind = 'product';
--> statement-breakpoint
-- A row inserted under the id of one removed without its delete trigger (a REPLACE) takes that
-- id's entry over.
CREATE TRIGGER trg_manufacturers_name_search_insert AFTER INSERT ON manufacturers
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'maker' AND ref_id = NEW.id);
  DELETE FROM name_search_rows WHERE kind = 'maker' AND ref_id = NEW.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('maker', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'maker' AND ref_id = NEW.id), replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '', '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_manufacturers_name_search_update AFTER UPDATE OF id, name ON manufacturers
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'maker' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'maker' AND ref_id = OLD.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('maker', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'maker' AND ref_id = NEW.id), replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '', '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_manufacturers_name_search_delete AFTER DELETE ON manufacturers
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'maker' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'maker' AND ref_id = OLD.id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_name_search_insert AFTER INSERT ON generics
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'salt' AND ref_id = NEW.id);
  DELETE FROM name_search_rows WHERE kind = 'salt' AND ref_id = NEW.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('salt', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'salt' AND ref_id = NEW.id), '', replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_name_search_update AFTER UPDATE OF id, name ON generics
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'salt' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'salt' AND ref_id = OLD.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('salt', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'salt' AND ref_id = NEW.id), '', replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''), '');
END;
--> statement-breakpoint
CREATE TRIGGER trg_generics_name_search_delete AFTER DELETE ON generics
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'salt' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'salt' AND ref_id = OLD.id;
END;
--> statement-breakpoint
CREATE TRIGGER trg_products_name_search_insert AFTER INSERT ON products
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'product' AND ref_id = NEW.id);
  DELETE FROM name_search_rows WHERE kind = 'product' AND ref_id = NEW.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('product', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'product' AND ref_id = NEW.id), '', '', replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|'));
END;
--> statement-breakpoint
CREATE TRIGGER trg_products_name_search_update AFTER UPDATE OF id, name ON products
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'product' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'product' AND ref_id = OLD.id;
  INSERT INTO name_search_rows (kind, ref_id) VALUES ('product', NEW.id);
  INSERT INTO name_search (rowid, maker, salt, pairs)
  VALUES ((SELECT rid FROM name_search_rows WHERE kind = 'product' AND ref_id = NEW.id), '', '', replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|'));
END;
--> statement-breakpoint
CREATE TRIGGER trg_products_name_search_delete AFTER DELETE ON products
BEGIN
  DELETE FROM name_search WHERE rowid IN (SELECT rid FROM name_search_rows WHERE kind = 'product' AND ref_id = OLD.id);
  DELETE FROM name_search_rows WHERE kind = 'product' AND ref_id = OLD.id;
END;
