// The product's own actions in the dialog's head: its badges, the in-use mark, Deactivate or
// Activate, and Delete for a product nothing refers to yet.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { ConfirmDialog } from '../../kit/ui/ConfirmDialog';
import { InfoTip } from '../../kit/ui/InfoTip';
import type { ProductDetail } from '../products/product_detail';
import { deleteProduct, setProductActive } from '../products/product_writes';
import { useApproved } from './use_approved';

export interface ProductActionsProps {
  detail: ProductDetail;
  disabled: boolean;
  onChanged(): void;
  onDeleted(): void;
}

export function ProductActions({ detail, disabled, onChanged, onDeleted }: ProductActionsProps) {
  const t = useLookup();
  const k = (key: string) => t(`inventory.product.${key}`);
  const runApproved = useApproved();
  const [busy, setBusy] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const { product } = detail;

  const toggleActive = async () => {
    setBusy(true);
    try {
      const action = product.isActive ? 'catalog.product_deactivated' : 'catalog.product_activated';
      const done = await runApproved(action, { productId: product.id }, (owner) =>
        setProductActive(requireDomainContext(), owner, product.id, !product.isActive),
      );
      if (done !== null) onChanged();
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-wrap items-center gap-2">
      {!product.isActive ? <Badge variant="warn">{k('inactive')}</Badge> : null}
      {product.source === 'master' ? <Badge>{k('fromCatalog')}</Badge> : null}
      {detail.inUse ? <InfoTip label={k('inUse')}>{k('inUse')}</InfoTip> : null}
      <span className="flex-1" />
      <Button variant="secondary" size="sm" loading={busy} disabled={disabled} onClick={() => void toggleActive()}>
        {product.isActive ? k('deactivate') : k('activate')}
      </Button>
      {!detail.inUse ? (
        <Button variant="danger" size="sm" disabled={disabled || busy} onClick={() => setDeleting(true)}>
          {k('delete')}
        </Button>
      ) : null}
      {deleting ? (
        <ConfirmDialog
          title={k('deleteTitle')}
          confirmLabel={k('delete')}
          variant="danger"
          onOpenChange={setDeleting}
          onConfirm={async () => {
            const done = await runApproved('catalog.product_deleted', { productId: product.id }, (owner) =>
              deleteProduct(requireDomainContext(), owner, product.id),
            );
            if (done === null) return;
            toast.success(k('deleted'));
            onDeleted();
          }}
        />
      ) : null}
    </div>
  );
}
