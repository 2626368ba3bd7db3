// The chosen customer as the payments panel shows it: the card of the bill and the credit limit
// check of a sale on account. Amounts are paisa; the balance is above 0 when the customer owes.
export interface PaymentsCustomer {
  name: string;
  phone: string | null;
  balance: number;
  /** 0: no limit. */
  creditLimit: number;
}
