// The bills tab: the status switch (with the number of drafts), the supplier filter, the Excel
// export, the new-bill form when it is open, and one page of bills. A filter change goes back
// to the first page; the list reloads whenever the data changes.
import { LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Pager } from '../../kit/ui/Pager';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { SelectBox } from '../../kit/ui/SelectBox';
import { ExportButton } from '../export/ExportButton';
import type { ReportColumn } from '../export/report_column';
import { BillTable } from './BillTable';
import { NewBillForm } from './NewBillForm';
import { exportPurchases, type Purchase } from './purchase_reads';
import { BILL_PAGE_SIZE, billWhere, useBillList, type BillFilter, type BillStatus } from './use_bill_list';

export interface BillsTabProps {
  actor: SessionUser;
  filter: BillFilter;
  onFilter(filter: BillFilter): void;
  formOpen: boolean;
  onFormOpenChange(open: boolean): void;
  onOpenBill(purchaseId: string): void;
}

export function BillsTab({ actor, filter, onFilter, formOpen, onFormOpenChange, onOpenBill }: BillsTabProps) {
  const t = useLookup();
  const list = useBillList(filter);
  const names = new Map(list.suppliers.map((s) => [s.id, s.name]));
  const supplierName = (id: string) => names.get(id) ?? '';

  const columns: ReportColumn<Purchase>[] = [
    { header: t('purchases.bills.invoiceDate'), value: (p) => p.invoiceDate, format: 'date' },
    { header: t('purchases.bills.supplier'), value: (p) => supplierName(p.supplierId), width: 28 },
    { header: t('purchases.bills.invoiceNo'), value: (p) => p.supplierInvoiceNo },
    { header: t('purchases.bills.total'), value: (p) => p.total, format: 'paisa' },
    { header: t('purchases.bills.status'), value: (p) => t(`purchases.bills.${p.status}`) },
  ];
  const statuses: { value: BillStatus; label: string; count?: number }[] = [
    { value: 'all', label: t('purchases.bills.all') },
    { value: 'draft', label: t('purchases.bills.draft'), count: list.drafts ?? undefined },
    { value: 'posted', label: t('purchases.bills.posted') },
  ];

  return (
    <div className="flex flex-col gap-4">
      {formOpen ? (
        <NewBillForm
          actor={actor}
          suppliers={list.suppliers}
          onCancel={() => onFormOpenChange(false)}
          onCreated={(purchase) => {
            onFormOpenChange(false);
            onOpenBill(purchase.id);
          }}
        />
      ) : null}
      <div className="flex flex-wrap items-center gap-3">
        <SegmentedTabs
          label={t('purchases.bills.status')}
          items={statuses}
          value={filter.status}
          onValueChange={(status) => onFilter({ ...filter, status, page: 1 })}
        />
        <SelectBox
          aria-label={t('purchases.bills.filterBySupplier')}
          className="w-56"
          value={filter.supplierId}
          onChange={(e) => onFilter({ ...filter, supplierId: e.target.value, page: 1 })}
        >
          <option value="">{t('purchases.bills.allSuppliers')}</option>
          {list.suppliers.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </SelectBox>
        <div className="ml-auto">
          <ExportButton
            fileName={t('purchases.page.title')}
            title={t('purchases.page.title')}
            columns={columns}
            rows={list.rows ?? []}
            exportRows={() => exportPurchases(requireDomainContext(), billWhere(filter))}
          />
        </div>
      </div>
      {list.loadError !== null ? (
        <LoadFailed text={list.loadError} onRetry={list.retry} />
      ) : list.rows === null ? (
        <LoadingLine />
      ) : list.rows.length === 0 ? (
        <p className="text-muted">{t('purchases.bills.empty')}</p>
      ) : (
        <>
          <BillTable rows={list.rows} supplierName={supplierName} onOpen={onOpenBill} />
          <Pager page={filter.page} pageSize={BILL_PAGE_SIZE} total={list.total} onPage={(page) => onFilter({ ...filter, page })} />
        </>
      )}
    </div>
  );
}
