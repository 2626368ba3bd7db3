// What was bought from each supplier in a period (by bill date), what was paid to them and
// returned to them then (by when it was entered), and what the store owes each of them now.
import { num, queryRows, type Period } from '../../backoffice';
import { inReaderLanes, type DomainContext } from '../../data';

export interface SupplierPurchasesRow {
  supplierId: string;
  name: string;
  bills: number;
  /** Base units bought, bonus left out. */
  qtyBase: number;
  bonusBase: number;
  /** Paisa billed. */
  amount: number;
  /** Paisa paid. */
  payments: number;
  /** Paisa of goods sent back. */
  returns: number;
  /** Paisa the store owes, all time. */
  balance: number;
}

const POSTED_IN_PERIOD = `pu.store_id = ? AND pu.deleted_at IS NULL AND pu.status = 'posted'
  AND pu.invoice_date >= ? AND pu.invoice_date < ?`;

const BILLS_SQL = `SELECT pu.supplier_id, count(*), sum(pu.total) FROM purchases pu
  WHERE ${POSTED_IN_PERIOD} GROUP BY pu.supplier_id`;

const UNITS_SQL = `SELECT pu.supplier_id, sum(pl.qty * u.factor), sum(pl.bonus_qty * u.factor)
  FROM purchases pu
  JOIN purchase_lines pl ON pl.purchase_id = pu.id
  JOIN product_units u ON u.id = pl.unit_id
  WHERE ${POSTED_IN_PERIOD} AND pl.deleted_at IS NULL
  GROUP BY pu.supplier_id`;

// Ledger amounts are what the store owes: payments and returns lower it, so both are negated.
const LEDGER_SQL = `SELECT supplier_id,
    sum(CASE WHEN type = 'payment' THEN -amount ELSE 0 END),
    sum(CASE WHEN type = 'purchase_return' THEN -amount ELSE 0 END)
  FROM supplier_ledger
  WHERE store_id = ? AND created_at >= ? AND created_at < ?
  GROUP BY supplier_id`;

const BALANCES_SQL = `SELECT s.id, s.name,
    (SELECT sum(l.amount) FROM supplier_ledger l WHERE l.supplier_id = s.id AND l.store_id = s.store_id)
  FROM suppliers s WHERE s.store_id = ? AND s.deleted_at IS NULL`;

export async function purchasesBySupplier(ctx: DomainContext, period: Period): Promise<SupplierPurchasesRow[]> {
  const range = [ctx.storeId, period.from, period.to];
  const lanes = inReaderLanes(ctx);
  const [bills, units, ledger, suppliers] = await Promise.all([
    queryRows(lanes, BILLS_SQL, range, ['supplierId', 'bills', 'amount']),
    queryRows(lanes, UNITS_SQL, range, ['supplierId', 'qty', 'bonus']),
    queryRows(lanes, LEDGER_SQL, range, ['supplierId', 'payments', 'returns']),
    queryRows(lanes, BALANCES_SQL, [ctx.storeId], ['id', 'name', 'balance']),
  ]);
  const byId = <R extends { supplierId: unknown }>(rows: R[]) => new Map(rows.map((row) => [String(row.supplierId), row]));
  const billsOf = byId(bills);
  const unitsOf = byId(units);
  const ledgerOf = byId(ledger);
  const rows = suppliers.map((s): SupplierPurchasesRow => {
    const id = String(s.id);
    const bill = billsOf.get(id);
    const unit = unitsOf.get(id);
    const money = ledgerOf.get(id);
    return {
      supplierId: id,
      name: String(s.name),
      bills: num(bill?.bills),
      qtyBase: num(unit?.qty),
      bonusBase: num(unit?.bonus),
      amount: num(bill?.amount),
      payments: num(money?.payments),
      returns: num(money?.returns),
      balance: num(s.balance),
    };
  });
  return rows
    .filter((r) => r.bills !== 0 || r.payments !== 0 || r.returns !== 0 || r.balance !== 0)
    .sort((a, b) => b.amount - a.amount || a.name.localeCompare(b.name));
}
