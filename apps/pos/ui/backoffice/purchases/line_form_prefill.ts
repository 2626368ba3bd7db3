// The line form's expiry pre-fill. When a batch number the product already has is typed, its
// known expiry fills the two expiry fields; when the number changes to one nobody knows, a
// pre-filled expiry is taken back out. What the owner typed there is never replaced.

export interface ExpiryFields {
  expiryMonth: string;
  expiryYear: string;
}

export interface ExpiryPrefill {
  fields: ExpiryFields;
  /** What this pre-fill last put into the fields, or null when the fields are not its own. */
  filled: ExpiryFields | null;
}

const same = (a: ExpiryFields, b: ExpiryFields) => a.expiryMonth === b.expiryMonth && a.expiryYear === b.expiryYear;

/** The expiry's UTC month without a leading zero and its four-digit UTC year. */
export function expiryFieldsOf(expiry: number): ExpiryFields {
  const date = new Date(expiry);
  return { expiryMonth: String(date.getUTCMonth() + 1), expiryYear: String(date.getUTCFullYear()) };
}

/**
 * The fields after a look-up answered `known` (null: no batch of that number). The fields
 * change only while both are empty or still hold the last pre-filled values.
 */
export function prefillExpiry(fields: ExpiryFields, filled: ExpiryFields | null, known: number | null): ExpiryPrefill {
  const empty = fields.expiryMonth === '' && fields.expiryYear === '';
  const stillOurs = filled !== null && same(fields, filled);
  if (!empty && !stillOurs) return { fields, filled: null };
  if (known === null) {
    return stillOurs ? { fields: { expiryMonth: '', expiryYear: '' }, filled: null } : { fields, filled: null };
  }
  const next = expiryFieldsOf(known);
  return { fields: next, filled: next };
}
