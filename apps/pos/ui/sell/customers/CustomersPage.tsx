// The owner's customers page: what all customers owe, the list with its search and filters, the
// export, and the dialogs that add, edit, take a payment from or show the statement of one
// customer. The route's `q` fills the search; any filter change goes back to the first page.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { ExportButton, type ReportColumn } from '../../backoffice';
import { formatRupees } from '../../kit/format/money';
import { PageHeading } from '../../kit/forms/PageHeading';
import { LoadFailed, LoadingLine } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Pager } from '../../kit/ui/Pager';
import { TextInput } from '../../kit/ui/TextInput';
import { CustomerDialog } from './CustomerDialog';
import { exportCustomers, type Customer } from './customer_reads';
import { setCustomerActive } from './customer_writes';
import { CustomerTable, type CustomerAction } from './CustomerTable';
import { ReceivePaymentDialog } from './ReceivePaymentDialog';
import { StatementDialog } from './StatementDialog';
import { CUSTOMER_PAGE_SIZE, useCustomerList } from './use_customer_list';

const SEARCH_DELAY_MS = 250;

type Open = { dialog: 'new' } | { dialog: 'edit' | 'receive' | 'statement'; customer: Customer } | null;

export function CustomersPage({ q }: { q?: string }) {
  const t = useLookup();
  const [text, setText] = useState(q ?? '');
  const [query, setQuery] = useState(q ?? '');
  const [owingOnly, setOwingOnly] = useState(false);
  const [includeInactive, setIncludeInactive] = useState(false);
  const [page, setPage] = useState(1);
  const [open, setOpen] = useState<Open>(null);
  const [switching, setSwitching] = useState<ReadonlySet<string>>(new Set());
  const filter = { query, owingOnly, includeInactive };
  const list = useCustomerList(filter, page);

  // The palette lands here with a new `q` even when the page is already open.
  useEffect(() => setText(q ?? ''), [q]);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  useEffect(() => setPage(1), [query, owingOnly, includeInactive]);

  const columns: ReportColumn<Customer>[] = [
    { header: t('customers.columns.customer'), value: (c) => c.name, width: 28 },
    { header: t('customers.columns.phone'), value: (c) => c.phone },
    { header: t('customers.columns.creditLimit'), value: (c) => c.creditLimit, format: 'rs' },
    { header: t('customers.columns.balanceRs'), value: (c) => c.balance, format: 'rs' },
  ];

  const switchActive = async (customer: Customer) => {
    setSwitching((s) => new Set(s).add(customer.id));
    try {
      const { ctx, user } = requireSignedIn();
      await setCustomerActive(ctx, user, customer.id, !customer.isActive);
    } catch (error) {
      toast.error(errorMessage(error, t));
    } finally {
      setSwitching((s) => new Set([...s].filter((id) => id !== customer.id)));
    }
  };

  const act = (action: CustomerAction, customer: Customer) => {
    if (action === 'switch') void switchActive(customer);
    else setOpen({ dialog: action, customer });
  };
  const close = () => setOpen(null);
  const opened = (dialog: 'edit' | 'receive' | 'statement') => (open !== null && open.dialog === dialog ? open.customer : null);

  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading
          title={t('customers.title')}
          subtitle={`${t('customers.totalOwed')}: ${list.owed === null ? '…' : formatRupees(list.owed)}`}
        />
        <div className="flex items-center gap-2">
          <ExportButton
            fileName={t('customers.title')}
            title={t('customers.title')}
            columns={columns}
            rows={list.rows ?? []}
            exportRows={() => exportCustomers(requireDomainContext(), filter)}
          />
          <Button onClick={() => setOpen({ dialog: 'new' })}>{t('customers.newCustomer')}</Button>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-5">
        <TextInput
          type="search"
          className="max-w-xs"
          aria-label={t('customers.search')}
          placeholder={t('customers.search')}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <CheckboxField checked={owingOnly} onCheckedChange={setOwingOnly} label={t('customers.owingOnly')} />
        <CheckboxField checked={includeInactive} onCheckedChange={setIncludeInactive} label={t('customers.showInactive')} />
      </div>
      {list.loadError !== null ? (
        <LoadFailed text={list.loadError} onRetry={list.retry} />
      ) : list.rows === null ? (
        <LoadingLine />
      ) : list.rows.length === 0 ? (
        <p className="text-muted">{t('customers.empty')}</p>
      ) : (
        <>
          <CustomerTable rows={list.rows} switching={switching} onAction={act} />
          <Pager page={page} pageSize={CUSTOMER_PAGE_SIZE} total={list.total} onPage={setPage} />
        </>
      )}
      <CustomerDialog
        open={open?.dialog === 'new' || open?.dialog === 'edit'}
        customer={opened('edit') ?? undefined}
        onOpenChange={(next) => !next && close()}
      />
      <ReceivePaymentDialog customer={opened('receive')} onClose={close} />
      <StatementDialog customer={opened('statement')} onClose={close} />
    </div>
  );
}
