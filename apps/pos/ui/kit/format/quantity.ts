// Stock quantities in words: a base-unit count broken into the product's larger units.

const MINUS = '\u2212';

export interface QuantityUnit {
  name: string;
  /** Base units in one of this unit. */
  factor: number;
}

/** "box" → "boxes", "strip" → "strips"; a count of 1 or an empty name stays as it is. */
export function pluralizeUnit(name: string, count: number): string {
  if (count === 1 || name === '') return name;
  return /(s|x|ch|sh)$/i.test(name) ? `${name}es` : `${name}s`;
}

function quantityParts(qtyBase: number, baseUnitName: string, units: readonly QuantityUnit[]): string[] {
  const larger = units.filter((u) => u.factor > 1).sort((a, b) => b.factor - a.factor);
  const parts: string[] = [];
  let remaining = qtyBase;
  for (const unit of larger) {
    const count = Math.floor(remaining / unit.factor);
    if (count > 0) {
      parts.push(`${count} ${pluralizeUnit(unit.name, count)}`.trim());
      remaining -= count * unit.factor;
    }
  }
  if (parts.length === 0) return [`${qtyBase} ${pluralizeUnit(baseUnitName, qtyBase)}`.trim()];
  if (remaining > 0) parts.push(`${remaining} ${pluralizeUnit(baseUnitName, remaining)}`.trim());
  return parts;
}

/** 34 tablets with strips of 10 and boxes of 30 → "1 box + 4 tablets"; negatives → "−(…)". */
export function formatQuantity(qtyBase: number, baseUnitName: string, units: readonly QuantityUnit[]): string {
  if (qtyBase < 0) {
    const parts = quantityParts(-qtyBase, baseUnitName, units);
    const text = parts.join(' + ');
    return parts.length > 1 ? `${MINUS}(${text})` : `${MINUS}${text}`;
  }
  return quantityParts(qtyBase, baseUnitName, units).join(' + ');
}
