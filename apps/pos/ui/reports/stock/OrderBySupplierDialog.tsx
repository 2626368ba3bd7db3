// "Order by supplier": one WhatsApp message per supplier holding all of its medicines, the
// medicines never bought on a posted bill in a group of their own at the end.
import { Button } from '../../kit/ui/Button';
import { DialogPanel } from '../../kit/ui/Dialog';
import { productLabel } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { groupBySupplier, reorderMessageMany } from './reorder_messages';
import type { ReorderRow } from './reorder_row';
import { sendOrder } from './send_order';
import { useOrderSignature } from './use_order_signature';

export interface OrderBySupplierDialogProps {
  rows: readonly ReorderRow[];
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function OrderBySupplierDialog({ rows, open, onOpenChange }: OrderBySupplierDialogProps) {
  const t = useLookup();
  const signature = useOrderSignature();
  return (
    <DialogPanel open={open} onOpenChange={onOpenChange} title={t('reports.reorder.bySupplier')} description={t('reports.reorder.bySupplierHint')} className="max-w-xl">
      <ul className="flex max-h-[60vh] flex-col gap-3 overflow-y-auto">
        {groupBySupplier(rows).map((group) => {
          const hint =
            group.supplier === null ? t('reports.reorder.groupNoSupplier') : group.supplier.phone ? null : t('reports.reorder.groupNoPhone');
          return (
            <li key={group.supplier?.id ?? ''} className="flex items-start gap-3 rounded-md border border-line p-3" data-testid="supplier-order">
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                <div className="flex items-baseline gap-2">
                  <span className="font-semibold">{group.supplier?.name ?? t('reports.reorder.noSupplier')}</span>
                  <span className="text-xs text-muted">{t('reports.reorder.medicines', { count: group.rows.length })}</span>
                </div>
                <p className="text-sm">{group.rows.map((r) => productLabel(r.name, r.strength)).join(', ')}</p>
                {hint && <p className="text-xs text-muted">{hint}</p>}
              </div>
              <Button size="sm" variant="secondary" onClick={() => sendOrder(t, reorderMessageMany(group.rows, signature, t), group.supplier)}>
                {t('reports.reorder.whatsApp')}
              </Button>
            </li>
          );
        })}
      </ul>
    </DialogPanel>
  );
}
