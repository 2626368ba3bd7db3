// The texts a shop types into the product search, drawn from the catalogue the store was filled
// from: a cashier types the first letters of a common word (a salt, the first word of a brand, a
// form, a strength) and the list updates with each key, so every one-, two-, three- and
// four-letter beginning of such a word is a search of its own; two-word texts join a beginning
// with a strength or a form. Such texts match hundreds or thousands of products, unlike the
// invented names of the benchmark's query list, which match a few. Read from the attached
// catalogue, which is seeded, so a store made from it always gets the same texts.
import type { DomainContext } from '../../data';

/** How many of the most common words of each kind give their beginnings. */
const WORDS_OF_EACH_KIND = { salt: 6, brand: 6, form: 4, strength: 4 } as const;

/** Texts a shop types that match many products in most catalogues, whatever the catalogue's names. */
const SHOP_TEXTS = ['syrup', 'tab 500', 'syp', 'para 500', 'cap 250', '500'];

export interface CommonWords {
  salt: string[];
  brand: string[];
  form: string[];
  strength: string[];
}

interface CatalogueWordRow {
  brand: string;
  generic: string;
  form: string;
  strength: string;
}

/** The most common values first, ties by the value, at most `n`. */
function mostCommon(values: Iterable<string>, n: number): string[] {
  const counts = new Map<string, number>();
  for (const value of values) if (value !== '') counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts]
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0))
    .slice(0, n)
    .map(([value]) => value);
}

const firstWord = (text: string) => text.trim().split(/\s+/)[0]?.toLowerCase() ?? '';
/** A word of letters alone, long enough that its beginnings are beginnings of a word. */
const lettersOnly = (word: string) => (/^[a-z]{4,}$/.test(word) ? word : '');

/** The catalogue's most common salts, brands' first words, forms and strengths. */
export function commonWordsOf(rows: readonly CatalogueWordRow[]): CommonWords {
  return {
    salt: mostCommon(
      rows.flatMap((row) => row.generic.split('+').map((salt) => lettersOnly(firstWord(salt)))),
      WORDS_OF_EACH_KIND.salt,
    ),
    brand: mostCommon(
      rows.map((row) => lettersOnly(firstWord(row.brand))),
      WORDS_OF_EACH_KIND.brand,
    ),
    form: mostCommon(
      rows.map((row) => lettersOnly(row.form.trim().toLowerCase())),
      WORDS_OF_EACH_KIND.form,
    ),
    strength: mostCommon(
      rows.map((row) => row.strength.trim().toLowerCase()),
      WORDS_OF_EACH_KIND.strength,
    ),
  };
}

/** Every beginning of one to four characters of each word, then the two-word texts and the shop's own. */
export function commonSearchTextsOf(words: CommonWords): string[] {
  const texts = new Set<string>();
  for (const word of [...words.salt, ...words.brand, ...words.form, ...words.strength]) {
    for (let n = 1; n <= 4 && n <= word.length; n += 1) texts.add(word.slice(0, n));
  }
  const digits = (strength: string) => /^\d+/.exec(strength)?.[0] ?? strength;
  const [firstStrength = '', secondStrength = ''] = words.strength;
  words.salt.slice(0, 4).forEach((salt, i) => texts.add(`${salt.slice(0, 4)} ${digits(i % 2 === 0 ? firstStrength : secondStrength)}`));
  words.form.slice(0, 3).forEach((form) => texts.add(`${form.slice(0, 3)} ${digits(firstStrength)}`));
  words.brand.slice(0, 3).forEach((brand, i) => texts.add(`${brand} ${words.form[i % words.form.length]?.slice(0, 3) ?? ''}`.trim()));
  words.salt.slice(0, 2).forEach((salt, i) => texts.add(`${words.brand[i] ?? ''} ${salt.slice(0, 3)}`.trim()));
  for (const text of SHOP_TEXTS) texts.add(text);
  return [...texts];
}

/** The common-word texts of the catalogue attached to the store. */
export async function commonSearchTexts(ctx: DomainContext): Promise<string[]> {
  const { rows } = await ctx.driver.query(
    'SELECT brand_name, generic_name, dosage_form, strength FROM catalog.catalog_items ORDER BY rowid',
    [],
    'all',
  );
  const words = commonWordsOf(
    (rows as unknown[][]).map(([brand, generic, form, strength]) => ({
      brand: String(brand ?? ''),
      generic: String(generic ?? ''),
      form: String(form ?? ''),
      strength: String(strength ?? ''),
    })),
  );
  return commonSearchTextsOf(words);
}
