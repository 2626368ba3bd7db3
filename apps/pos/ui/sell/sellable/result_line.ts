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

type Lookup = (key: string, args?: Record<string, unknown>) => string;

const priceText = (unit: SellableUnit | undefined): string[] =>
  unit === undefined || unit.price === null ? [] : [`${formatRupees(unit.price)}/${unit.name}`];

export function resultLine(product: SellableProduct, t: Lookup): ResultLine {
  const title = [
    productLabel(product.name, product.strength),
    product.rxRequired ? t('sell.rx') : '',
    product.manufacturer,
    product.nearestExpiry === null ? '' : t('sell.exp', { date: formatExpiry(product.nearestExpiry) }),
  ].filter((part) => part !== '');
  // Units come largest first.
  const largestPack = product.units.find((unit) => !unit.isBase);
  const defaultUnit = product.units.find((unit) => unit.id === product.defaultUnitId);
  const outOfStock = product.qtyOnHand <= 0;
  return {
    title: title.join(' · '),
    stock: outOfStock
      ? t('sell.outOfStock')
      : formatQuantity(product.qtyOnHand, product.baseUnitName, largestPack === undefined ? [] : [largestPack]),
    outOfStock,
    prices: [...(largestPack === defaultUnit ? [] : priceText(largestPack)), ...priceText(defaultUnit)],
  };
}
