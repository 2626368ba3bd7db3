// The maker's tax rule book as the page reads it: which rule decides a product's tax rate, and
// that rate in basis points. Pure; the product list's update and the hooks build on it.

/** One rule of the book; `rate` is a percentage, null to leave the products it decides alone. */
export interface TaxRule {
  on: string;
  values: string[];
  rate: number | null;
}

/** The signed payload the native side keeps: its version and rules in book order; other members are ignored. */
export interface TaxRuleBook {
  version: number;
  rules: TaxRule[];
}

/** What a rule is matched against, built from a product. */
export interface TaxSubject {
  productKey: string;
  salts: string[];
  pctCode: string;
  kind: string | null;
}

export const NO_DEFAULT_RULE = 'The rulebook has no default rule';

/** The catalogue master id when there is one, else name|strength; lower-cased, not trimmed. */
export function productKey(masterId: string | null | undefined, name: string, strength: string | null | undefined): string {
  if (masterId) return masterId.toLowerCase();
  return `${name}|${strength ?? ''}`.toLowerCase();
}

function compared(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, ' ');
}

function anyValueIs(rule: TaxRule, text: string): boolean {
  return rule.values.some((value) => compared(value) === text);
}

export function matchesTaxRule(rule: TaxRule, subject: TaxSubject): boolean {
  switch (rule.on) {
    case 'product': {
      const key = compared(subject.productKey);
      return key !== '' && anyValueIs(rule, key);
    }
    case 'salt':
      return subject.salts.map(compared).some((salt) => salt !== '' && anyValueIs(rule, salt));
    case 'kind':
      return subject.kind !== null && anyValueIs(rule, compared(subject.kind));
    case 'default':
      return true;
    default:
      // PCT rules are chosen by their longest prefix, never by a plain match.
      return false;
  }
}

const digitsOf = (text: string): string => text.replace(/\D/g, '');

/** The "pct" rule whose digits are the longest prefix of the subject's code; the first one wins a tie. */
export function longestPctRule(book: TaxRuleBook, subject: TaxSubject): TaxRule | undefined {
  const code = digitsOf(subject.pctCode);
  if (code === '') return undefined;
  let best: TaxRule | undefined;
  let bestLength = 0;
  for (const rule of book.rules) {
    if (rule.on !== 'pct') continue;
    for (const value of rule.values) {
      const prefix = digitsOf(value);
      if (prefix !== '' && prefix.length > bestLength && code.startsWith(prefix)) {
        best = rule;
        bestLength = prefix.length;
      }
    }
  }
  return best;
}

/** The rule that decides the subject's rate: product, salt, longest PCT prefix, kind, default. */
export function findTaxRule(book: TaxRuleBook, subject: TaxSubject): TaxRule {
  const first = (on: string) => book.rules.find((rule) => rule.on === on && matchesTaxRule(rule, subject));
  const rule =
    first('product') ?? first('salt') ?? longestPctRule(book, subject) ?? first('kind') ?? first('default');
  if (!rule) throw new Error(NO_DEFAULT_RULE);
  return rule;
}

/**
 * The subject's rate in basis points; null without a book or when the deciding rule leaves the
 * rate alone. Rounded half up on the decimal value: 0.145 % is 15 bps, although 0.145 * 100 is
 * 14.499… in binary.
 */
export function taxBpsFromBook(book: TaxRuleBook | null, subject: TaxSubject): number | null {
  if (!book) return null;
  const { rate } = findTaxRule(book, subject);
  if (rate === null || rate === undefined) return null;
  return Math.floor(Number((rate * 100).toFixed(6)) + 0.5);
}
