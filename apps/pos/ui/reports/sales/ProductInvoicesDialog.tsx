// The invoices of one product in the period; a click prints that sale again on A4, marked as a
// duplicate.
import { toast } from 'sonner';

import { errorMessage, type DomainContext } from '../../data';
import { ReportGrid, type Period } from '../../backoffice';
import { productLabel } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { DialogPanel } from '../../kit/ui/Dialog';
import { FormError } from '../../kit/forms/PageStates';
import { buildSaleReceipt, fiscalSandbox, printReceiptA4, receiptBrand } from '../../sell';
import { invoicesOfProduct, type ProductSalesRow } from './product_sales';
import { invoiceColumns } from './sales_columns';
import { useSalesReport } from './use_sales_report';

async function printInvoiceA4(ctx: DomainContext, saleId: string): Promise<void> {
  const receipt = await buildSaleReceipt(ctx, saleId, receiptBrand(), { duplicate: true, sandbox: await fiscalSandbox() });
  await printReceiptA4(receipt);
}

export interface ProductInvoicesDialogProps {
  period: Period;
  product: ProductSalesRow;
  onClose(): void;
}

export function ProductInvoicesDialog({ period, product, onClose }: ProductInvoicesDialogProps) {
  const t = useLookup();
  const invoices = useSalesReport((ctx) => invoicesOfProduct(ctx, period, product.productId), [period.from, period.to, product.productId]);
  const print = (saleId: string) => printInvoiceA4(requireDomainContext(), saleId).catch((failure: unknown) => toast.error(errorMessage(failure, t)));
  return (
    <DialogPanel
      open
      onOpenChange={(open) => !open && onClose()}
      title={productLabel(product.name, product.strength)}
      description={t('reports.products.invoicesHint')}
      className="max-w-[760px]"
    >
      {invoices.error !== null ? <FormError text={invoices.error} /> : null}
      <ReportGrid
        columns={invoiceColumns(t)}
        rows={invoices.data ?? []}
        rowKey={(r) => r.saleId}
        onRowClick={(r) => void print(r.saleId)}
        loading={invoices.loading && invoices.data === null}
      />
    </DialogPanel>
  );
}
