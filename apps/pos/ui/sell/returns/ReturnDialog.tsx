// The return dialog: find a sale by its invoice number (typed, scanned or suggested), choose
// what comes back and where the money goes, and return it with the owner's PIN. A return that
// is being looked up after a lost answer holds the dialog open until it is known.
import { useEffect, useRef, useState } from 'react';

import { activePaymentAccounts, type PaymentAccount } from '../../backoffice';
import { errorMessage } from '../../data';
import { formatDateTime, formatRupees, pluralizeUnit, productLabel } from '../../kit/format';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { loadSaleDetail, type SaleDetail } from '../sale_detail';
import { findSaleByInvoice } from '../sale_reads';
import { InvoiceFinder } from './InvoiceFinder';
import { CREDIT, RefundFields } from './RefundFields';
import { ReturnLinesTable } from './ReturnLinesTable';
import type { SaleReturn } from './return_reads';
import { refundTotal, returnRequest, type ReturnRow } from './return_rows';
import { useInvoiceFinder } from './use_invoice_finder';
import { useReturnFlow } from './use_return_flow';

export interface ReturnDialogProps {
  /** Opened from a sale: loaded at once. */
  invoiceNo?: string;
  onOpenChange(open: boolean): void;
  onReturned?(saved: SaleReturn): void;
}

export function ReturnDialog({ invoiceNo, onOpenChange, onReturned }: ReturnDialogProps) {
  const t = useLookup();
  const field = useRef<HTMLInputElement>(null);
  const [accounts, setAccounts] = useState<PaymentAccount[]>([]);
  const [detail, setDetail] = useState<SaleDetail | null>(null);
  const [rows, setRows] = useState<ReadonlyMap<string, ReturnRow>>(new Map());
  /** The "Refund to" choice; null until the cashier picks one, which shows the default. */
  const [picked, setPicked] = useState<string | null>(null);
  const [reason, setReason] = useState('');
  const finder = useInvoiceFinder(detail?.sale.invoiceNo ?? null);
  const flow = useReturnFlow(accounts, (saved) => {
    onOpenChange(false);
    onReturned?.(saved);
  });
  const locked = flow.busy || flow.pending;

  // A found sale empties the field for the next scan; a number that finds none stays in the
  // field with the words that say so, to be corrected. The suggestions for the text go at once:
  // it is being looked up.
  const load = async (text: string) => {
    finder.close();
    flow.say(null);
    try {
      const ctx = requireDomainContext();
      const sale = await findSaleByInvoice(ctx, text);
      const next = sale === null ? null : await loadSaleDetail(ctx, sale.id);
      setDetail(next);
      setRows(new Map());
      setPicked(null);
      if (next === null) flow.say(t('returns.notFound', { invoice: text.trim() }));
      else finder.clear();
    } catch (error) {
      flow.say(errorMessage(error, t));
    } finally {
      field.current?.focus();
    }
  };

  useEffect(() => {
    void activePaymentAccounts(requireDomainContext()).then(
      (list) => {
        setAccounts(list);
        if (invoiceNo !== undefined) void load(invoiceNo);
      },
      (error: unknown) => flow.say(errorMessage(error, t)),
    );
    // Once, when the dialog opens.
  }, []);

  const refund = detail === null ? 0 : refundTotal(detail.lines, rows);
  // A sale with a customer is credited unless the cashier picks an account.
  const target = picked ?? (detail?.sale.customerId != null ? CREDIT : (accounts[0]?.id ?? ''));
  const submit = () => {
    if (detail === null) return;
    const request = returnRequest(detail.lines, rows);
    if ('problem' in request) {
      const { problem } = request;
      flow.say(
        problem.kind === 'noRows'
          ? t('returns.noRows')
          : t('returns.tooMuch', {
              left: problem.left,
              unit: pluralizeUnit(problem.line.baseUnitName, problem.left),
              name: productLabel(problem.line.productName, problem.line.strength),
            }),
      );
      return;
    }
    const refundAccountId = target === CREDIT ? null : target;
    void flow.send({ saleId: detail.sale.id, invoiceNo: detail.sale.invoiceNo, lines: request.lines, refundAccountId, reason, amount: refund });
  };

  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!locked) onOpenChange(open);
      }}
      onEscapeKeyDown={(event) => {
        // Escape first closes the suggestions.
        if (finder.listed) event.preventDefault();
      }}
      title={t('returns.title')}
      description={t('returns.text')}
      className="max-w-[860px]"
    >
      <InvoiceFinder ref={field} finder={finder} disabled={locked} onLoad={(text) => void load(text)} />
      {detail !== null ? (
        <>
          <p className="flex flex-wrap gap-x-4 rounded-md bg-surface-2 px-3 py-2">
            <span className="font-medium">{detail.sale.invoiceNo}</span>
            <span>{formatDateTime(detail.sale.createdAt)}</span>
            <span className="tabular-nums">{formatRupees(detail.sale.total)}</span>
            {detail.customer !== null ? <span>{detail.customer.name}</span> : null}
          </p>
          <ReturnLinesTable lines={detail.lines} rows={rows} disabled={locked} onChange={(id, row) => setRows((was) => new Map(was).set(id, row))} />
          <RefundFields
            refund={refund}
            accounts={accounts}
            customerName={detail.sale.customerId === null ? null : (detail.customer?.name ?? '')}
            target={target}
            onTarget={setPicked}
            reason={reason}
            onReason={setReason}
            reasonError={flow.reasonError}
            disabled={locked}
          />
        </>
      ) : null}
      {flow.pending ? <p role="status">{t('returns.pending')}</p> : null}
      {flow.message !== null ? (
        <p role="alert" className="text-danger">
          {flow.message}
        </p>
      ) : null}
      <DialogActions>
        <Button variant="secondary" disabled={locked} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </Button>
        <Button loading={flow.busy} disabled={locked || detail === null} onClick={submit}>
          {t('returns.submit')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
