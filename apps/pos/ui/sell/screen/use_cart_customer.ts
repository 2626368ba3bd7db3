// The cart's customer as the payments panel shows it, read again whenever the cart's customer
// changes. A cart without a customer cannot go on account: credit switches off.
import { useEffect, useRef, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { getCustomer, type Customer } from '../customers/customer_reads';
import type { PaymentsCustomer } from '../payments/payments_customer';

export function paymentsCustomer(c: Customer): PaymentsCustomer {
  return { name: c.name, phone: c.phone === '' ? null : c.phone, balance: c.balance, creditLimit: c.creditLimit };
}

export interface CartCustomer {
  customer: PaymentsCustomer | null;
  /** A customer just picked, shown before the read comes back. */
  show(customer: Customer): void;
}

export function useCartCustomer(customerId: string | null, creditOn: boolean, switchCreditOff: () => void): CartCustomer {
  const [customer, setCustomer] = useState<PaymentsCustomer | null>(null);
  const credit = useRef({ creditOn, switchCreditOff });
  credit.current = { creditOn, switchCreditOff };

  useEffect(() => {
    if (customerId === null) {
      setCustomer(null);
      if (credit.current.creditOn) credit.current.switchCreditOff();
      return;
    }
    let current = true;
    getCustomer(requireDomainContext(), customerId).then(
      (found) => current && setCustomer(paymentsCustomer(found)),
      // The bill still goes to the customer's id; the card stays as it was.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [customerId]);

  return { customer, show: (picked) => setCustomer(paymentsCustomer(picked)) };
}
