// One bill as the live sales screen shows it, worked out from rows already read: its items as
// the customer bought them, how it was paid and which counter made it. Nothing here reads the
// database; listLiveSales gathers the rows of many bills at once and calls these.
import { productLabel } from '../../kit/format/text';
import { counterNameOf } from '../receipt/receipt_parts';

export interface LiveSaleItem {
  name: string;
  qtyText: string;
  /** Paisa. */
  amount: number;
}

export interface LiveSalePayment {
  /** The payment account's name. */
  name: string;
  /** Paisa. */
  amount: number;
}

export interface LiveSale {
  id: string;
  invoiceNo: string;
  createdAt: number;
  /** Paisa. */
  total: number;
  /** Paisa. */
  discount: number;
  /** The PC that made the bill, named only in a shop with more than one PC. */
  counterName: string | null;
  /** Made on a bill-only PC: the customer pays at the desk. */
  billOnly: boolean;
  /** Empty when the cashier's account is unknown. */
  cashierName: string;
  customerName: string | null;
  /** One per cart line, in cart order. */
  items: LiveSaleItem[];
  /** The payments into accounts, in the order they were made. */
  payments: LiveSalePayment[];
  /** Paisa put on the customer's account. */
  credit: number;
}

export interface LiveSaleRow {
  id: string;
  invoiceNo: string;
  createdAt: number;
  total: number;
  discount: number;
  deviceId: string | null;
  cashierName: string | null;
  customerName: string | null;
}

export interface LiveLineRow {
  saleId: string;
  lineGroup: number;
  productName: string;
  strength: string;
  unitName: string;
  qty: number;
  qtyBase: number;
  lineTotal: number;
}

export interface LivePaymentRow {
  saleId: string;
  /** null on the part put on the customer's account. */
  accountId: string | null;
  accountName: string | null;
  amount: number;
}

export interface LiveDevice {
  id: string;
  name: string;
  billOnly: boolean;
}

/**
 * A cart line sold from several batches is stored as one row per batch under one line group,
 * the cart quantity on the first row and 0 on the others: the group adds up to the cart line.
 * `lines` must come in line-group order.
 */
export function liveItems(lines: readonly LiveLineRow[]): LiveSaleItem[] {
  const groups = new Map<number, LiveLineRow[]>();
  for (const line of lines) {
    const group = groups.get(line.lineGroup);
    if (group === undefined) groups.set(line.lineGroup, [line]);
    else group.push(line);
  }
  return Array.from(groups.values(), (group) => {
    const first = group[0];
    const sum = (pick: (line: LiveLineRow) => number) => group.reduce((total, line) => total + pick(line), 0);
    const qty = sum((line) => line.qty);
    return {
      name: productLabel(first.productName, first.strength),
      qtyText: qty === 0 ? String(sum((line) => line.qtyBase)) : `${qty} ${first.unitName}`,
      amount: sum((line) => line.lineTotal),
    };
  });
}

/** One bill from its row, its lines (in line-group order), its payments and every PC the store ever had. */
export function buildLiveSale(
  sale: LiveSaleRow,
  lines: readonly LiveLineRow[],
  payments: readonly LivePaymentRow[],
  devices: readonly LiveDevice[],
): LiveSale {
  const device = sale.deviceId === null ? undefined : devices.find((d) => d.id === sale.deviceId);
  return {
    id: sale.id,
    invoiceNo: sale.invoiceNo,
    createdAt: sale.createdAt,
    total: sale.total,
    discount: sale.discount,
    counterName: counterNameOf(sale.deviceId, devices),
    billOnly: device?.billOnly ?? false,
    cashierName: sale.cashierName ?? '',
    customerName: sale.customerName,
    items: liveItems(lines),
    payments: payments.filter((p) => p.accountId !== null).map((p) => ({ name: p.accountName ?? '', amount: p.amount })),
    credit: payments.filter((p) => p.accountId === null).reduce((sum, p) => sum + p.amount, 0),
  };
}
