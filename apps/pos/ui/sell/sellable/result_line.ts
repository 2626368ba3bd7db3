// One search result as the counter reads it: who it is (name with strength, Rx, maker, nearest
// expiry), what is on the shelf in the largest pack and the rest, and the prices of the largest
// pack and of the unit Enter would add.
import { formatRupees } from '../../kit/format/money';
import { formatQuantity } from '../../kit/format/quantity';
import { productLabel } from '../../kit/format/text';
import { formatExpiry } from '../../stock';
import type { SellableProduct, SellableUnit } from './sellable_products';

export interface ResultLine {
  /** Name with strength, "Rx", maker and expiry, joined by " · ". */
  title: string;
  stock: string;
  outOfStock: boolean;
  /** "Rs 1,200/Box" style prices: the largest pack when it is not the default unit, then the default unit. */
  prices: string[];
}

export type Lookup = (key: string, args?: Record<string, unknown>) => string;

/** "Rs 120/Strip", or nothing when the unit or its price is unknown. */
export const priceText = (unit: SellableUnit | undefined): string[] =>
  unit === undefined || unit.price === null ? [] : [`${formatRupees(unit.price)}/${unit.name}`];

export const defaultUnitOf = (product: SellableProduct): SellableUnit | undefined =>
  product.units.find((unit) => unit.id === product.defaultUnitId);

/** The stock in the largest pack and the rest ("2 Boxes + 34 Tablets"); "Out of stock" at 0. */
export function stockText(product: SellableProduct, t: Lookup): string {
  if (product.qtyOnHand <= 0) return t('sell.outOfStock');
  // Units come largest first.
  const largestPack = product.units.find((unit) => !unit.isBase);
  return formatQuantity(product.qtyOnHand, product.baseUnitName, largestPack === undefined ? [] : [largestPack]);
}

export function resultLine(product: SellableProduct, t: Lookup): ResultLine {
  const title = [
    productLabel(product.name, product.strength),
    product.rxRequired ? t('sell.rx') : '',
    product.manufacturer,
    product.nearestExpiry === null ? '' : t('sell.exp', { date: formatExpiry(product.nearestExpiry) }),
  ].filter((part) => part !== '');
  const largestPack = product.units.find((unit) => !unit.isBase);
  const defaultUnit = defaultUnitOf(product);
  return {
    title: title.join(' · '),
    stock: stockText(product, t),
    outOfStock: product.qtyOnHand <= 0,
    prices: [...(largestPack === defaultUnit ? [] : priceText(largestPack)), ...priceText(defaultUnit)],
  };
}
