// A supplier's statement: the newest 50 ledger entries with the balance after each, older pages
// on request, and the entries loaded so far as a workbook. A "Bill posted" entry is a link that
// hands its bill to the screen that opened the dialog.
import { useCallback, useMemo } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatPaisa } from '../../kit/format/money';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import type { LedgerCursor } from '../../kit/ledger/ledger_page';
import { StatementTable } from '../../kit/ledger/StatementTable';
import { useLedgerStatement } from '../../kit/ledger/use_ledger_statement';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { ExportButton } from '../export/ExportButton';
import type { ReportColumn } from '../export/report_column';
import { supplierStatementLines, type SupplierEntryKind, type SupplierStatementLine } from './statement';
import { supplierBalance, supplierLedgerPage, type Supplier } from './supplier_reads';

export interface SupplierStatementDialogProps {
  /** The supplier whose statement shows; the dialog is open while there is one. */
  supplier: Supplier | null;
  onClose(): void;
  /** A "Bill posted" entry was chosen: its bill's id. */
  onOpenBill(purchaseId: string): void;
}

const KINDS: readonly SupplierEntryKind[] = ['openingBalance', 'moneyReceived', 'billPosted', 'returnClaim', 'payment', 'adjustment'];

function entryLabels(t: Lookup): Record<SupplierEntryKind, string> {
  return Object.fromEntries(KINDS.map((kind) => [kind, t(`purchases.statement.entries.${kind}`)])) as Record<SupplierEntryKind, string>;
}

export function SupplierStatementDialog({ supplier, onClose, onOpenBill }: SupplierStatementDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel
      open={supplier !== null}
      onOpenChange={(open) => !open && onClose()}
      title={supplier === null ? '' : t('purchases.statement.title', { name: supplier.name })}
      className="max-w-[720px]"
    >
      {supplier !== null ? <Statement key={supplier.id} supplier={supplier} onOpenBill={onOpenBill} /> : null}
    </DialogPanel>
  );
}

function Statement({ supplier, onOpenBill }: { supplier: Supplier; onOpenBill(purchaseId: string): void }) {
  const t = useLookup();
  const source = useMemo(
    () => ({
      balance: () => supplierBalance(requireDomainContext(), supplier.id),
      page: (before: LedgerCursor | null) => supplierLedgerPage(requireDomainContext(), supplier.id, { before }),
    }),
    [supplier.id],
  );
  const onMoreFailed = useCallback((failure: unknown) => toast.error(errorMessage(failure, t)), [t]);
  const { loaded, failure, loadingMore, showOlder } = useLedgerStatement(supplier.id, source, onMoreFailed);

  const labels = useMemo(() => entryLabels(t), [t]);
  const headers = {
    date: t('purchases.statement.date'),
    entry: t('purchases.statement.entry'),
    amount: t('purchases.statement.amount'),
    balance: t('purchases.statement.balance'),
  };
  const lines = useMemo(() => (loaded === null ? [] : supplierStatementLines(loaded.entries, loaded.balance)), [loaded]);
  const oldestFirst = useMemo(() => [...lines].reverse(), [lines]);
  const columns: ReportColumn<SupplierStatementLine>[] = [
    { header: headers.date, value: (l) => l.createdAt, format: 'datetime', width: 20 },
    { header: headers.entry, value: (l) => labels[l.kind], width: 24 },
    { header: headers.amount, value: (l) => l.amount, format: 'paisa' },
    { header: headers.balance, value: (l) => l.balance, format: 'paisa' },
  ];

  if (failure !== null) return <FormError text={errorMessage(failure, t)} />;
  if (loaded === null) return <LoadingLine />;

  const entry = (line: SupplierStatementLine) => {
    const billId = line.kind === 'billPosted' ? line.refId : null;
    if (billId === null) return labels[line.kind];
    return (
      <button type="button" className="text-primary hover:underline" onClick={() => onOpenBill(billId)}>
        {labels[line.kind]}
      </button>
    );
  };

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('purchases.pay.balancePayable', { balance: formatPaisa(loaded.balance) })}</p>
      {lines.length === 0 ? (
        <p className="text-muted">{t('purchases.statement.empty')}</p>
      ) : (
        <StatementTable lines={lines} headers={headers} entry={entry} money={formatPaisa} />
      )}
      {loaded.more ? (
        <Button variant="ghost" size="sm" className="self-start" loading={loadingMore} onClick={() => void showOlder()}>
          {t('purchases.statement.showOlder')}
        </Button>
      ) : null}
      <DialogActions>
        <ExportButton fileName={t('purchases.statement.title', { name: supplier.name })} title={supplier.name} columns={columns} rows={oldestFirst} />
      </DialogActions>
    </div>
  );
}
