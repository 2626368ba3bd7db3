// A customer's statement: the newest 50 ledger entries with the balance after each, older pages
// on request, and the statement as a workbook, an A4 printout or a chat message to the customer.
// The balance and the first page are read together when the dialog opens, so the running
// balances always end at what the customer owes now.
import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { ExportButton, type ReportColumn } from '../../backoffice';
import { shareToChat } from '../../kit/contact/open_chat';
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../../kit/ui/DataTable';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { printHtml } from '../../kit/print/print_html';
import { receiptBrand } from '../receipt/receipt_brand';
import { CUSTOMER_LEDGER_PAGE, getCustomer, listCustomerLedger, type Customer, type CustomerLedgerEntry } from './customer_reads';
import { statementChatText, statementLines, statementPageHtml, type StatementLine, type StatementTexts } from './statement';

export interface StatementDialogProps {
  /** The customer whose statement shows; the dialog is open while there is one. */
  customer: Customer | null;
  onClose(): void;
}

export function StatementDialog({ customer, onClose }: StatementDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel
      open={customer !== null}
      onOpenChange={(open) => !open && onClose()}
      title={customer === null ? '' : t('customers.statement.title', { name: customer.name })}
      className="max-w-[720px]"
    >
      {customer !== null ? <Statement key={customer.id} customer={customer} /> : null}
    </DialogPanel>
  );
}

interface Loaded {
  balance: number;
  /** Newest first, as the pages come. */
  entries: CustomerLedgerEntry[];
  /** The last page was full, so there may be older entries. */
  more: boolean;
}

function statementTexts(t: Lookup, name: string): StatementTexts {
  return {
    title: t('customers.statement.title', { name }),
    date: t('customers.statement.date'),
    entry: t('customers.statement.entry'),
    amount: t('customers.statement.amount'),
    balance: t('customers.columns.balance'),
    balanceDue: t('customers.statement.balanceDue'),
    entries: {
      openingBalance: t('customers.statement.entries.openingBalance'),
      saleCredit: t('customers.statement.entries.saleCredit'),
      payment: t('customers.statement.entries.payment'),
      returnCredit: t('customers.statement.entries.returnCredit'),
      adjustment: t('customers.statement.entries.adjustment'),
    },
  };
}

function Statement({ customer }: { customer: Customer }) {
  const t = useLookup();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    const ctx = requireDomainContext();
    Promise.all([getCustomer(ctx, customer.id), listCustomerLedger(ctx, customer.id)]).then(
      ([fresh, entries]) => !gone && setLoaded({ balance: fresh.balance, entries, more: entries.length === CUSTOMER_LEDGER_PAGE }),
      (failure: unknown) => !gone && setError(errorMessage(failure, t)),
    );
    return () => {
      gone = true;
    };
  }, [customer.id, t]);

  const texts = useMemo(() => statementTexts(t, customer.name), [t, customer.name]);
  const lines = useMemo(() => (loaded === null ? [] : statementLines(loaded.entries, loaded.balance)), [loaded]);
  const oldestFirst = useMemo(() => [...lines].reverse(), [lines]);
  const columns: ReportColumn<StatementLine>[] = [
    { header: texts.date, value: (l) => l.createdAt, format: 'datetime', width: 20 },
    { header: texts.entry, value: (l) => texts.entries[l.kind], width: 24 },
    { header: texts.amount, value: (l) => l.amount, format: 'rs' },
    { header: texts.balance, value: (l) => l.balance, format: 'rs' },
  ];

  if (error !== null) return <FormError text={error} />;
  if (loaded === null) return <LoadingLine />;

  const showOlder = async () => {
    const oldest = loaded.entries[loaded.entries.length - 1];
    setLoadingMore(true);
    try {
      const page = await listCustomerLedger(requireDomainContext(), customer.id, { before: { createdAt: oldest.createdAt, id: oldest.id } });
      setLoaded({ ...loaded, entries: [...loaded.entries, ...page], more: page.length === CUSTOMER_LEDGER_PAGE });
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    } finally {
      setLoadingMore(false);
    }
  };

  const statement = { storeName: receiptBrand().storeName, lines: oldestFirst, balance: loaded.balance, texts };
  const print = () => printHtml(statementPageHtml({ ...statement, today: Date.now(), creditLine: receiptBrand().vendorCredit ?? '' }));
  const share = () => shareToChat(statementChatText(statement), customer.phone || null).catch((failure: unknown) => toast.error(errorMessage(failure, t)));

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('customers.balanceOf', { amount: formatRupees(loaded.balance) })}</p>
      {lines.length === 0 ? (
        <p className="text-muted">{t('customers.statement.empty')}</p>
      ) : (
        <DataTable className="max-h-[50vh]">
          <DataTableHead>
            <DataTableRow>
              <DataTableHeaderCell>{texts.date}</DataTableHeaderCell>
              <DataTableHeaderCell>{texts.entry}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{texts.amount}</DataTableHeaderCell>
              <DataTableHeaderCell className="text-right">{texts.balance}</DataTableHeaderCell>
            </DataTableRow>
          </DataTableHead>
          <DataTableBody>
            {lines.map((line) => (
              <DataTableRow key={line.id}>
                <DataTableCell className="whitespace-nowrap">{formatDateTime(line.createdAt)}</DataTableCell>
                <DataTableCell>{texts.entries[line.kind]}</DataTableCell>
                <DataTableCell className="text-right">{formatRupees(line.amount)}</DataTableCell>
                <DataTableCell className="text-right">{formatRupees(line.balance)}</DataTableCell>
              </DataTableRow>
            ))}
          </DataTableBody>
        </DataTable>
      )}
      {loaded.more ? (
        <Button variant="ghost" size="sm" className="self-start" loading={loadingMore} onClick={() => void showOlder()}>
          {t('customers.statement.showOlder')}
        </Button>
      ) : null}
      <DialogActions>
        <ExportButton fileName={texts.title} title={customer.name} columns={columns} rows={oldestFirst} />
        <Button variant="secondary" size="sm" disabled={lines.length === 0} onClick={print}>
          {t('customers.statement.print')}
        </Button>
        <Button variant="secondary" size="sm" disabled={lines.length === 0} onClick={() => void share()}>
          {t('customers.statement.whatsApp')}
        </Button>
      </DialogActions>
    </div>
  );
}
