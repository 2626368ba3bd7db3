// A product asked for is out of stock: offer what has the same salts and is on the shelf, for
// the cashier to suggest to the customer. The asked product can still be added (it shows as
// short) or noted as a missed sale.
import { useEffect, useState } from 'react';

import { errorMessage } from '../../data';
import { productLabel } from '../../kit/format/text';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Spinner } from '../../kit/ui/Spinner';
import { formatExpiry } from '../../stock';
import { findSubstitutes, type Substitute } from './find_substitutes';
import { defaultUnitOf, priceText, stockText } from './result_line';
import type { SellableProduct } from './sellable_products';

export interface SubstitutesDialogProps {
  /** The product asked for, out of stock. */
  product: SellableProduct;
  onOpenChange(open: boolean): void;
  onAdd(product: SellableProduct, unitId: string): void;
  onMissedSale(product: SellableProduct): void;
}

export function SubstitutesDialog({ product, onOpenChange, onAdd, onMissedSale }: SubstitutesDialogProps) {
  const t = useLookup();
  const [substitutes, setSubstitutes] = useState<Substitute[] | null>(null);
  const [failure, setFailure] = useState<unknown>(null);

  useEffect(() => {
    let current = true;
    findSubstitutes(requireDomainContext(), product.productId)
      .then((found) => current && setSubstitutes(found))
      .catch((error: unknown) => current && setFailure(error));
    return () => {
      current = false;
    };
  }, [product.productId]);

  const add = (chosen: SellableProduct) => {
    if (chosen.defaultUnitId === null) return;
    onAdd(chosen, chosen.defaultUnitId);
    onOpenChange(false);
  };

  return (
    <DialogPanel
      open
      onOpenChange={onOpenChange}
      title={t('sell.substitutes.title', { name: productLabel(product.name, product.strength) })}
      description={t('sell.substitutes.text')}
      className="max-w-[640px]"
    >
      {failure !== null ? (
        <p role="alert" className="text-danger">
          {errorMessage(failure, t)}
        </p>
      ) : substitutes === null ? (
        <Spinner />
      ) : (
        <ul className="flex flex-col">
          {substitutes.map(({ product: offered, sameStrength }) => (
            <li key={offered.productId} className="flex items-center gap-3 border-b border-line py-2 last:border-b-0">
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2">
                  <span className="truncate font-medium">{productLabel(offered.name, offered.strength)}</span>
                  <Badge variant={sameStrength ? 'ok' : 'warn'}>
                    {t(sameStrength ? 'sell.substitutes.sameStrength' : 'sell.substitutes.differentStrength')}
                  </Badge>
                </div>
                <div className="text-xs text-muted">
                  {[
                    offered.manufacturer,
                    stockText(offered, t),
                    offered.nearestExpiry === null ? '' : t('sell.exp', { date: formatExpiry(offered.nearestExpiry) }),
                  ]
                    .filter((part) => part !== '')
                    .join(' · ')}
                </div>
              </div>
              <span className="shrink-0 text-xs tabular-nums">{priceText(defaultUnitOf(offered)).join('')}</span>
              <Button size="sm" disabled={offered.defaultUnitId === null} onClick={() => add(offered)}>
                {t('sell.substitutes.add')}
              </Button>
            </li>
          ))}
        </ul>
      )}
      <DialogActions>
        <Button
          variant="secondary"
          onClick={() => {
            onMissedSale(product);
            onOpenChange(false);
          }}
        >
          {t('sell.substitutes.noteMissed')}
        </Button>
        <Button variant="secondary" disabled={product.defaultUnitId === null} onClick={() => add(product)}>
          {t('sell.substitutes.addAnyway')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
