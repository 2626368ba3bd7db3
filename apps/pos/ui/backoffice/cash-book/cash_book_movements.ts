// The money movements of every account in the cash book, as one union of the sources that move
// money, read afresh on every load: nothing is stored as a running total, so a cancelled
// expense or a removed sale leaves every past day row at once. Each source is cut at the
// earliest opening of all accounts, so the cost of a read follows the book's age, not the
// store's; each movement then counts only from its own account's opening on.
//
// The statement's first parameter (?1) is the store id; callers append their own clauses,
// whose parameters start at ?2. Returns are found by time (their store index would walk every
// return of the store), and the movements drive the join to the few starts (CROSS JOIN fixes
// that order: the other way round the union is copied into a temporary index first).

/** The earliest opening of any account: where the book starts reading. */
const BOOK_START = `(SELECT min(created_at) FROM cash_entries WHERE store_id = ?1 AND type = 'opening')`;

/**
 * `starts` (account_id, started_at): each account's first opening; `movements` (account_id,
 * kind, at, amount) with a signed amount; and `book` (the same, only from the account's start).
 */
export const BOOK_WITH = `WITH
starts AS (
  SELECT account_id, min(created_at) AS started_at
    FROM cash_entries
   WHERE store_id = ?1 AND type = 'opening'
   GROUP BY account_id
),
movements (account_id, kind, at, amount) AS (
  SELECT sale_payments.payment_account_id, 'sales', sales.created_at, sale_payments.amount
    FROM sales JOIN sale_payments ON sale_payments.sale_id = sales.id
   WHERE sales.store_id = ?1 AND sales.deleted_at IS NULL AND sales.created_at >= ${BOOK_START}
     AND sale_payments.deleted_at IS NULL AND sale_payments.payment_account_id IS NOT NULL
  UNION ALL
  SELECT payment_account_id, 'collections', created_at, amount
    FROM customer_payments
   WHERE store_id = ?1 AND deleted_at IS NULL AND created_at >= ${BOOK_START}
  UNION ALL
  SELECT refund_account_id, 'refunds', created_at, -amount
    FROM sale_returns
   WHERE +store_id = ?1 AND deleted_at IS NULL AND refund_account_id IS NOT NULL AND created_at >= ${BOOK_START}
  UNION ALL
  SELECT payment_account_id, 'expenses', created_at, -amount
    FROM expenses
   WHERE store_id = ?1 AND cancelled_at IS NULL AND created_at >= ${BOOK_START}
  UNION ALL
  SELECT payment_account_id, 'supplierPayments', created_at, -amount
    FROM supplier_payments
   WHERE store_id = ?1 AND deleted_at IS NULL AND created_at >= ${BOOK_START}
  UNION ALL
  SELECT account_id, type, created_at, amount
    FROM cash_entries
   WHERE store_id = ?1 AND created_at >= ${BOOK_START}
),
book AS (
  SELECT m.account_id, m.kind, m.at, m.amount, st.started_at
    FROM movements m CROSS JOIN starts st ON st.account_id = m.account_id AND m.at >= st.started_at
)`;
