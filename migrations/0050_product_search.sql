-- A search index of this PC's own over the product texts the product search compares, so that a
-- search reads the products that can match instead of every product of the store. It is only a
-- pre-filter: every search still applies its full condition to the products it names, so the
-- answers are those of a search without it. It is never synced (no outbox capture) and is
-- kept by the triggers below; the migration runner builds it again when it is missing.
--
-- product_search_rows gives each product a key of its own (rid) for the index: a product's
-- rowid is not kept by every copy of the store, an INTEGER PRIMARY KEY is. `wide` marks names
-- the page compares in forms SQL does not compute alike: with a character outside printable
-- ASCII (whose lower-case form the index's folding or lower() may not share), or with spaces at
-- an end or two together (which the page collapses).
CREATE TABLE product_search_rows (
  rid INTEGER PRIMARY KEY,
  product_id text NOT NULL UNIQUE,
  wide integer NOT NULL
);
--> statement-breakpoint
CREATE INDEX idx_product_search_rows_wide ON product_search_rows (product_id) WHERE wide = 1;
--> statement-breakpoint
-- Trigram columns hold each text with the search's eight ignored characters removed (case is
-- folded by the tokenizer). `pairs` holds the three texts lower-cased with a bar after each
-- ASCII character the search may type, so that the trigram "a|b" finds the two characters "ab":
-- the typo search's two-character pieces and two-character words.
CREATE VIRTUAL TABLE product_search USING fts5(
  name, strength, dosage_form, pairs,
  tokenize = 'trigram', content = '', contentless_delete = 1
);
--> statement-breakpoint
INSERT INTO product_search_rows (product_id, wide)
SELECT id, (name GLOB '*[^ -~]*' OR name GLOB ' *' OR name GLOB '* ' OR name GLOB '*  *') FROM products ORDER BY rowid;
--> statement-breakpoint
INSERT INTO product_search (rowid, name, strength, dosage_form, pairs)
SELECT r.rid,
    replace(replace(replace(replace(replace(replace(replace(replace(p.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(p.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(p.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(p.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(p.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(p.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|')
FROM product_search_rows r JOIN products p ON p.id = r.product_id;
--> statement-breakpoint
-- A product inserted under the id of one removed without its delete trigger (a REPLACE)
-- takes that id's entry over.
CREATE TRIGGER trg_products_search_insert AFTER INSERT ON products
BEGIN
  DELETE FROM product_search WHERE rowid IN (SELECT rid FROM product_search_rows WHERE product_id = NEW.id);
  DELETE FROM product_search_rows WHERE product_id = NEW.id;
  INSERT INTO product_search_rows (product_id, wide) VALUES (NEW.id, (NEW.name GLOB '*[^ -~]*' OR NEW.name GLOB ' *' OR NEW.name GLOB '* ' OR NEW.name GLOB '*  *'));
  INSERT INTO product_search (rowid, name, strength, dosage_form, pairs)
  VALUES (
    (SELECT rid FROM product_search_rows WHERE product_id = NEW.id),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(NEW.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(NEW.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|')
  );
END;
--> statement-breakpoint
CREATE TRIGGER trg_products_search_update AFTER UPDATE OF id, name, strength, dosage_form ON products
BEGIN
  DELETE FROM product_search WHERE rowid IN (SELECT rid FROM product_search_rows WHERE product_id = OLD.id);
  DELETE FROM product_search_rows WHERE product_id = OLD.id;
  INSERT INTO product_search_rows (product_id, wide) VALUES (NEW.id, (NEW.name GLOB '*[^ -~]*' OR NEW.name GLOB ' *' OR NEW.name GLOB '* ' OR NEW.name GLOB '*  *'));
  INSERT INTO product_search (rowid, name, strength, dosage_form, pairs)
  VALUES (
    (SELECT rid FROM product_search_rows WHERE product_id = NEW.id),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(NEW.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', ''),
    replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(lower(replace(replace(replace(replace(replace(replace(replace(replace(NEW.name, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(NEW.strength, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '') || ' ' || replace(replace(replace(replace(replace(replace(replace(replace(NEW.dosage_form, '-', ''), ' ', ''), '.', ''), '/', ''), '(', ''), ')', ''), '''', ''), ',', '')), '|', '||'), '!', '!|'), '"', '"|'), '#', '#|'), '$', '$|'), '%', '%|'), '&', '&|'), '*', '*|'), '+', '+|'), '0', '0|'), '1', '1|'), '2', '2|'), '3', '3|'), '4', '4|'), '5', '5|'), '6', '6|'), '7', '7|'), '8', '8|'), '9', '9|'), ':', ':|'), ';', ';|'), '<', '<|'), '=', '=|'), '>', '>|'), '?', '?|'), '@', '@|'), '[', '[|'), '\', '\|'), ']', ']|'), '^', '^|'), '_', '_|'), '`', '`|'), 'a', 'a|'), 'b', 'b|'), 'c', 'c|'), 'd', 'd|'), 'e', 'e|'), 'f', 'f|'), 'g', 'g|'), 'h', 'h|'), 'i', 'i|'), 'j', 'j|'), 'k', 'k|'), 'l', 'l|'), 'm', 'm|'), 'n', 'n|'), 'o', 'o|'), 'p', 'p|'), 'q', 'q|'), 'r', 'r|'), 's', 's|'), 't', 't|'), 'u', 'u|'), 'v', 'v|'), 'w', 'w|'), 'x', 'x|'), 'y', 'y|'), 'z', 'z|'), '{', '{|'), '}', '}|'), '~', '~|')
  );
END;
--> statement-breakpoint
CREATE TRIGGER trg_products_search_delete AFTER DELETE ON products
BEGIN
  DELETE FROM product_search WHERE rowid IN (SELECT rid FROM product_search_rows WHERE product_id = OLD.id);
  DELETE FROM product_search_rows WHERE product_id = OLD.id;
END;
--> statement-breakpoint
-- The search's maker test names a few makers; their products are found by this index.
CREATE INDEX idx_products_manufacturer_id ON products (manufacturer_id);
--> statement-breakpoint
-- A catalogue search looks up the store products that stand for its items by catalogue id and
-- by lower-cased name.
CREATE INDEX idx_products_master_id ON products (master_id);
--> statement-breakpoint
CREATE INDEX idx_products_lower_name ON products (lower(name));
