// The new-bill form's duplicate look-up: while a supplier is chosen and an invoice number typed,
// every change of the form asks for bills already entered under that number, drafts included,
// and keeps the newest. Only the latest answer counts. The warning is a help only: a failed
// look-up shows none, and Create is never held back.
import { useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { findInvoiceDuplicates, type InvoiceDuplicate } from './purchase_reads';

/** `change` is any other value of the form whose change runs the look-up again. */
export function useInvoiceDuplicate(supplierId: string, invoiceNo: string, change: unknown): InvoiceDuplicate | null {
  const [duplicate, setDuplicate] = useState<InvoiceDuplicate | null>(null);
  useEffect(() => {
    const number = invoiceNo.trim();
    if (supplierId === '' || number === '') {
      setDuplicate(null);
      return;
    }
    let gone = false;
    findInvoiceDuplicates(requireDomainContext(), supplierId, number).then(
      (found) => !gone && setDuplicate(found[0] ?? null),
      () => !gone && setDuplicate(null),
    );
    return () => {
      gone = true;
    };
  }, [supplierId, invoiceNo, change]);
  return duplicate;
}
