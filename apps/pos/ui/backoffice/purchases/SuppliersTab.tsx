// The suppliers tab: what the store owes all suppliers together, the search, the Excel export
// of every matching supplier, one page of suppliers, and the dialogs each row opens. A bill
// chosen in a statement closes the statement and opens that bill in the editor.
import { useEffect, useState } from 'react';

import { formatPaisa } from '../../kit/format';
import { LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import type { SessionUser } from '../../kit/store/session_user';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Pager } from '../../kit/ui/Pager';
import { TextInput } from '../../kit/ui/TextInput';
import { ExportButton } from '../export/ExportButton';
import { readForExport } from '../export/read_for_export';
import type { ReportColumn } from '../export/report_column';
import { SupplierReturnDialog } from '../supplier-returns/SupplierReturnDialog';
import { countSuppliers, listSuppliersWithBalance, type SupplierWithBalance } from '../suppliers/supplier_reads';
import { SupplierDialog } from '../suppliers/SupplierDialog';
import { SupplierPaymentDialog } from '../suppliers/SupplierPaymentDialog';
import { SupplierStatementDialog } from '../suppliers/SupplierStatementDialog';
import { SupplierTable, type SupplierAction } from './SupplierTable';
import { SUPPLIER_PAGE_SIZE, useSupplierList } from './use_supplier_list';

const SEARCH_DELAY_MS = 250;

type Open = { dialog: 'new' } | { dialog: SupplierAction; supplier: SupplierWithBalance } | null;

export interface SuppliersTabProps {
  actor: SessionUser;
  onOpenBill(purchaseId: string): void;
}

export function SuppliersTab({ actor, onOpenBill }: SuppliersTabProps) {
  const t = useLookup();
  const [text, setText] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<Open>(null);
  const list = useSupplierList(search, page);

  useEffect(() => {
    const timer = setTimeout(() => {
      setSearch(text.trim());
      setPage(1);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const columns: ReportColumn<SupplierWithBalance>[] = [
    { header: t('purchases.suppliersTab.name'), value: (s) => s.name, width: 30 },
    { header: t('purchases.suppliersTab.phone'), value: (s) => s.phone },
    { header: t('purchases.suppliersTab.balance'), value: (s) => s.balance, format: 'paisa' },
  ];
  const exportAll = () => {
    const ctx = requireDomainContext();
    return readForExport({
      count: () => countSuppliers(ctx, { search }),
      read: (limit, offset) => listSuppliersWithBalance(ctx, { search, limit, offset }),
    });
  };
  const close = () => setOpen(null);
  const opened = (dialog: SupplierAction) => (open !== null && open.dialog === dialog ? open.supplier : null);
  const paying = opened('pay') ?? opened('receive');
  const returning = opened('return');
  const editing = opened('edit');

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <p className="font-medium">
          {t('purchases.suppliersTab.totalPayable')}: {list.payable === null ? '…' : formatPaisa(list.payable)}
        </p>
        <TextInput
          type="search"
          className="max-w-xs"
          aria-label={t('purchases.suppliersTab.search')}
          placeholder={t('purchases.suppliersTab.search')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="ml-auto flex items-center gap-2">
          <ExportButton
            fileName={t('purchases.page.suppliers')}
            title={t('purchases.page.suppliers')}
            columns={columns}
            rows={list.rows ?? []}
            exportRows={exportAll}
          />
          <Button onClick={() => setOpen({ dialog: 'new' })}>{t('purchases.suppliersTab.newSupplier')}</Button>
        </div>
      </div>
      {list.loadError !== null ? (
        <LoadFailed text={list.loadError} onRetry={list.retry} />
      ) : list.rows === null ? (
        <LoadingLine />
      ) : list.rows.length === 0 ? (
        <p className="text-muted">{t('purchases.suppliersTab.empty')}</p>
      ) : (
        <>
          <SupplierTable rows={list.rows} onAction={(dialog, supplier) => setOpen({ dialog, supplier })} />
          <Pager page={page} pageSize={SUPPLIER_PAGE_SIZE} total={list.total} onPage={setPage} />
        </>
      )}
      <SupplierDialog
        open={open?.dialog === 'new' || editing !== null}
        supplier={editing ?? undefined}
        onOpenChange={(next) => !next && close()}
      />
      <SupplierPaymentDialog
        supplier={paying}
        mode={open?.dialog === 'receive' ? 'receive' : 'pay'}
        onClose={close}
      />
      <SupplierStatementDialog
        supplier={opened('statement')}
        onClose={close}
        onOpenBill={(purchaseId: string) => {
          close();
          onOpenBill(purchaseId);
        }}
      />
      {returning !== null ? (
        <SupplierReturnDialog actor={actor} supplier={returning} onOpenChange={(next) => !next && close()} onSaved={list.retry} />
      ) : null}
    </div>
  );
}
