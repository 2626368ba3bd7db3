// A customer's statement: the newest 50 ledger entries with the balance after each, older pages
// on request, and the statement as a workbook, an A4 printout or a chat message to the customer.
import { useCallback, useMemo } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { ExportButton, type ReportColumn } from '../../backoffice';
import { shareToChat } from '../../kit/contact/open_chat';
import { formatRupees } from '../../kit/format/money';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import type { LedgerCursor } from '../../kit/ledger/ledger_page';
import { StatementTable } from '../../kit/ledger/StatementTable';
import { useLedgerStatement } from '../../kit/ledger/use_ledger_statement';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup, type Lookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { printHtml } from '../../kit/print/print_html';
import { receiptBrand } from '../receipt/receipt_brand';
import { getCustomer, listCustomerLedger, type Customer } from './customer_reads';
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
  const source = useMemo(
    () => ({
      balance: async () => (await getCustomer(requireDomainContext(), customer.id)).balance,
      page: (before: LedgerCursor | null) => listCustomerLedger(requireDomainContext(), customer.id, { before }),
    }),
    [customer.id],
  );
  const onMoreFailed = useCallback((failure: unknown) => toast.error(errorMessage(failure, t)), [t]);
  const { loaded, failure, loadingMore, showOlder } = useLedgerStatement(customer.id, source, onMoreFailed);

  const texts = useMemo(() => statementTexts(t, customer.name), [t, customer.name]);
  const lines = useMemo(() => (loaded === null ? [] : statementLines(loaded.entries, loaded.balance)), [loaded]);
  const oldestFirst = useMemo(() => [...lines].reverse(), [lines]);
  const columns: ReportColumn<StatementLine>[] = [
    { header: texts.date, value: (l) => l.createdAt, format: 'datetime', width: 20 },
    { header: texts.entry, value: (l) => texts.entries[l.kind], width: 24 },
    { header: texts.amount, value: (l) => l.amount, format: 'rs' },
    { header: texts.balance, value: (l) => l.balance, format: 'rs' },
  ];

  if (failure !== null) return <FormError text={errorMessage(failure, t)} />;
  if (loaded === null) return <LoadingLine />;

  const statement = { storeName: receiptBrand().storeName, lines: oldestFirst, balance: loaded.balance, texts };
  const print = () => printHtml(statementPageHtml({ ...statement, today: Date.now(), creditLine: receiptBrand().vendorCredit ?? '' }));
  const share = () => shareToChat(statementChatText(statement), customer.phone || null).catch((error: unknown) => toast.error(errorMessage(error, t)));

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('customers.balanceOf', { amount: formatRupees(loaded.balance) })}</p>
      {lines.length === 0 ? (
        <p className="text-muted">{t('customers.statement.empty')}</p>
      ) : (
        <StatementTable lines={lines} headers={texts} entry={(line) => texts.entries[line.kind]} money={formatRupees} />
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
