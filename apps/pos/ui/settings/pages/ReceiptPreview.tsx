// A paper preview of a receipt with the shop's details as they are typed: the header a real
// receipt prints, fixed sample lines, the totals, the footer and the maker's credit. It uses
// the paper colours, so it looks the same in every theme. A word too long for the paper (a web
// address in the footer, say) breaks onto the next line, as the printed slip wraps it.
import { splitCreditLine } from '../../kit/contact/credit_line';
import { formatRupees } from '../../kit/format';
import { useAppStore } from '../../kit/store/app_store';
import { RECEIPT_WORDS, SAMPLE_DISCOUNT, SAMPLE_LINES, sampleTotal } from './receipt_sample';

export interface ReceiptPreviewValues {
  storeName: string;
  drugLicenseNo: string;
  address: string;
  phone: string;
  ntn: string;
  strn: string;
  logo: string | null;
  receiptFooter: string;
}

const filled = (text: string) => text.trim() !== '';

function Rule() {
  return <div className="my-2 border-t border-dashed border-line-strong" aria-hidden="true" />;
}

export function ReceiptPreview({ values }: { values: ReceiptPreviewValues }) {
  const credit = useAppStore((s) => s.appInfo?.vendorCredit ?? '');
  const { storeName, drugLicenseNo, address, phone, ntn, strn, logo, receiptFooter } = values;
  return (
    <div
      data-testid="receipt-preview"
      className="qiv-paper w-[302px] shrink-0 rounded-md border border-line bg-surface px-4 py-5 font-mono text-[11px] leading-[1.45] wrap-anywhere shadow-[0_1px_3px_rgb(0_0_0/0.08)]"
    >
      <div className="flex flex-col items-center gap-0.5 text-center">
        {logo !== null ? (
          <img src={logo} alt="" className="mb-1 max-h-12 max-w-[160px] object-contain grayscale" />
        ) : null}
        {filled(storeName) ? <p className="font-sans text-[13px] font-semibold">{storeName.trim()}</p> : null}
        {filled(drugLicenseNo) ? <p>{RECEIPT_WORDS.license + drugLicenseNo.trim()}</p> : null}
        {filled(address) ? <p className="whitespace-pre-line">{address.trim()}</p> : null}
        {filled(phone) ? <p>{phone.trim()}</p> : null}
        {filled(ntn) ? <p>{RECEIPT_WORDS.ntn + ntn.trim()}</p> : null}
        {filled(strn) ? <p>{RECEIPT_WORDS.strn + strn.trim()}</p> : null}
      </div>
      <Rule />
      <div className="grid grid-cols-[1fr_auto_auto] gap-x-3">
        <span className="font-semibold">{RECEIPT_WORDS.item}</span>
        <span className="text-right font-semibold">{RECEIPT_WORDS.qty}</span>
        <span className="text-right font-semibold">{RECEIPT_WORDS.amount}</span>
        {SAMPLE_LINES.map((l) => (
          <SampleRow key={l.name} name={l.name} qty={l.qty} amount={l.amount} />
        ))}
      </div>
      <Rule />
      <div className="flex justify-between">
        <span>{RECEIPT_WORDS.discount}</span>
        <span>{formatRupees(SAMPLE_DISCOUNT)}</span>
      </div>
      <div className="flex justify-between font-semibold">
        <span>{RECEIPT_WORDS.total}</span>
        <span>{formatRupees(sampleTotal())}</span>
      </div>
      {filled(receiptFooter) ? <p className="mt-3 whitespace-pre-line text-center">{receiptFooter.trim()}</p> : null}
      {credit !== '' ? (
        <div className="mt-3 flex flex-col items-center text-[9px] text-muted">
          {splitCreditLine(credit).map((piece, i) => (
            <span key={i}>{piece}</span>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function SampleRow({ name, qty, amount }: { name: string; qty: number; amount: number }) {
  return (
    <>
      <span className="truncate">{name}</span>
      <span className="text-right">{qty}</span>
      <span className="text-right">{formatRupees(amount)}</span>
    </>
  );
}
