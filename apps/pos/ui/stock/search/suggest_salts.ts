// Salt names for the salt picker of the product form: the store's own generics first, then the
// catalogue's medicine salts, each with how many catalogue medicines carry it and in which
// forms. The catalogue only adds suggestions, so a failing catalogue read gives none instead of
// failing the picker.
import { and, asc, eq, isNull, sql } from 'drizzle-orm';

import { escapeLike, type DomainContext } from '../../data';
import { generics } from '../../data/schema';
import { asText } from './catalog_items';

export interface SaltSuggestion {
  name: string;
  inStore: boolean;
  /** Catalogue medicines with this salt. */
  medicines: number;
  /** Their dosage forms, the most frequent first. */
  forms: string[];
}

const CATALOG_SALTS_SQL =
  'SELECT generic_name AS name, count(*) AS medicines, group_concat(dosage_form, ?) AS forms FROM catalog.catalog_items ' +
  "WHERE kind = 'medicine' AND generic_name <> '' AND lower(generic_name) LIKE ? ESCAPE '\\' " +
  'GROUP BY lower(generic_name) ' +
  "ORDER BY lower(generic_name) LIKE ? ESCAPE '\\' DESC, count(*) DESC, generic_name LIMIT ?";

const FORM_SEPARATOR = '|';

interface CatalogSalt {
  name: string;
  medicines: number;
  forms: string[];
}

function formsByFrequency(joined: string): string[] {
  const counts = new Map<string, number>();
  for (const form of joined.split(FORM_SEPARATOR)) {
    if (form !== '') counts.set(form, (counts.get(form) ?? 0) + 1);
  }
  // A stable sort keeps forms of equal count in the order the catalogue gave them.
  return [...counts.keys()].sort((a, b) => (counts.get(b) ?? 0) - (counts.get(a) ?? 0));
}

async function catalogSalts(ctx: DomainContext, text: string, limit: number): Promise<CatalogSalt[]> {
  const escaped = escapeLike(text);
  try {
    const { rows } = await ctx.driver.query(CATALOG_SALTS_SQL, [FORM_SEPARATOR, `%${escaped}%`, `${escaped}%`, limit], 'all');
    if (!Array.isArray(rows)) return [];
    return rows.map((row: unknown) => {
      const [name, medicines, forms] = Array.isArray(row)
        ? row
        : ['name', 'medicines', 'forms'].map((key) => (row as Record<string, unknown>)[key]);
      return { name: asText(name), medicines: Number(medicines), forms: formsByFrequency(asText(forms)) };
    });
  } catch {
    return [];
  }
}

/** The store's matching generics by name, then the catalogue's other salts; at most `limit`. */
export async function suggestSalts(ctx: DomainContext, text: string, limit = 30): Promise<SaltSuggestion[]> {
  const needle = text.trim().toLowerCase();
  const [own, fromCatalog] = await Promise.all([
    ctx.db
      .select({ name: generics.name })
      .from(generics)
      .where(
        and(
          eq(generics.storeId, ctx.storeId),
          isNull(generics.deletedAt),
          sql`lower(${generics.name}) like ${`%${escapeLike(needle)}%`} escape '\\'`,
        ),
      )
      .orderBy(asc(generics.name))
      .all(),
    catalogSalts(ctx, needle, limit),
  ]);
  const byName = new Map(fromCatalog.map((salt) => [salt.name.toLowerCase(), salt]));
  const ownNames = new Set(own.map(({ name }) => name.toLowerCase()));
  return [
    ...own.map(({ name }) => {
      const salt = byName.get(name.toLowerCase());
      return { name, inStore: true, medicines: salt?.medicines ?? 0, forms: salt?.forms ?? [] };
    }),
    ...fromCatalog.filter((salt) => !ownNames.has(salt.name.toLowerCase())).map((salt) => ({ ...salt, inStore: false })),
  ].slice(0, limit);
}
