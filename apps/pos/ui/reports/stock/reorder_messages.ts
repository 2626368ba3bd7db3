// The WhatsApp texts of the reorder list: one item for one supplier, or all of a supplier's
// items in one message, signed by the user and the store; and the list's rows grouped by
// supplier for the second kind.
import { translate, type MessageArgs } from '../../i18n/i18n';
import { productLabel } from '../../kit/format';
import { orderQuantityText, type ReorderRow, type ReorderSupplier } from './reorder_row';

type Translate = (key: string, args?: MessageArgs) => string;

/** Who signs an order: the signed-in user's name, the store's name and its address ("" when unset). */
export interface OrderSignature {
  owner: string;
  store: string;
  address: string;
}

type OrderedRow = Pick<ReorderRow, 'name' | 'strength' | 'suggested' | 'buyUnit' | 'baseUnitName'>;

/** "Panadol 500mg: 3 boxes". */
export function orderItemText(row: OrderedRow): string {
  return `${productLabel(row.name, row.strength)}: ${orderQuantityText(row)}`;
}

function signatureArgs(signature: OrderSignature): MessageArgs {
  const address = signature.address.trim();
  return { owner: signature.owner, store: signature.store, address: address === '' ? '' : `\n${address}` };
}

export function reorderMessage(row: OrderedRow, signature: OrderSignature, t: Translate = translate): string {
  return t('reports.reorder.message', { item: orderItemText(row), ...signatureArgs(signature) });
}

export function reorderMessageMany(rows: readonly OrderedRow[], signature: OrderSignature, t: Translate = translate): string {
  const items = rows.map((row) => `- ${orderItemText(row)}`).join('\n');
  return t('reports.reorder.messageMany', { items, ...signatureArgs(signature) });
}

export interface SupplierGroup<Row> {
  supplier: ReorderSupplier | null;
  rows: Row[];
}

/** Rows by supplier: suppliers by name, the rows without a supplier last, rows in list order. */
export function groupBySupplier<Row extends Pick<ReorderRow, 'supplier'>>(rows: readonly Row[]): SupplierGroup<Row>[] {
  const groups = new Map<string | null, SupplierGroup<Row>>();
  for (const row of rows) {
    const key = row.supplier?.id ?? null;
    const group = groups.get(key) ?? { supplier: row.supplier, rows: [] };
    group.rows.push(row);
    groups.set(key, group);
  }
  const named = [...groups.values()].filter((g) => g.supplier !== null);
  named.sort((a, b) => a.supplier!.name.localeCompare(b.supplier!.name) || a.supplier!.id.localeCompare(b.supplier!.id));
  const none = groups.get(null);
  return none ? [...named, none] : named;
}
