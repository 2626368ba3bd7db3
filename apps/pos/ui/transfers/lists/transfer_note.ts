// The printed transfer note that travels with the stock: an A4 page with the transfer's lines
// as the snapshots froze them, a column to tick each line off and two signature boxes. Every
// text that comes from the store or another branch is escaped.
import { escapeHtml } from '../../kit/print/escape_html';
import { formatDateTime } from '../../kit/format/datetime';
import { formatRupees } from '../../kit/format/money';
import { formatQuantity } from '../../kit/format/quantity';
import { productDisplayName } from '../../kit/format/text';
import { costValue, formatExpiry } from '../../stock';
import type { TransferDetail } from '../drafts/transfer_detail';
import { LineSnapshotSchema } from '../receive/incoming_payload';
import { baseUnitNameOf } from '../receive/name_keys';

type Translate = (key: string, args?: Record<string, unknown>) => string;

interface NoteRow {
  label: string;
  batchNo: string;
  expiry: number;
  quantity: string;
  cost: number;
}

function noteRow(line: TransferDetail['lines'][number]): NoteRow {
  const cost = costValue(line.line.qtyBase, line.line.unitCostBase);
  let snapshot: unknown = null;
  try {
    snapshot = line.line.snapshotJson === null ? null : JSON.parse(line.line.snapshotJson);
  } catch {
    snapshot = null;
  }
  const parsed = LineSnapshotSchema.safeParse(snapshot);
  if (parsed.success) {
    const s = parsed.data;
    return {
      label: productDisplayName(s.productName, s.strength),
      batchNo: s.batchNo,
      expiry: s.expiry,
      quantity: formatQuantity(line.line.qtyBase, baseUnitNameOf(s.units), [s.packUnit]),
      cost,
    };
  }
  return {
    label: productDisplayName(line.productName, line.productStrength),
    batchNo: line.batchNo,
    expiry: line.expiry,
    quantity: formatQuantity(line.line.qtyBase, line.baseUnitName, line.packUnit === null ? [] : [line.packUnit]),
    cost,
  };
}

const STYLE = `@page { size: A4; margin: 16mm; }
body { font-family: sans-serif; font-size: 11pt; color: #111; }
header { display: flex; justify-content: space-between; align-items: flex-start; }
.no { font-family: monospace; font-size: 22pt; font-weight: bold; }
.meta { text-align: right; }
.parties { display: flex; gap: 24mm; margin: 8mm 0 4mm; }
table { width: 100%; border-collapse: collapse; margin-top: 4mm; }
th, td { border: 1px solid #999; padding: 2mm; text-align: left; }
td.num, th.num { text-align: right; }
.signatures { display: flex; gap: 12mm; margin-top: 14mm; }
.signatures > div { flex: 1; border: 1px solid #999; height: 28mm; padding: 2mm; }
.small { color: #555; font-size: 9pt; }`;

/** The note's whole HTML page. */
export function transferNoteHtml(detail: TransferDetail, storeName: string, t: Translate): string {
  const { transfer } = detail;
  const e = (text: string) => escapeHtml(text);
  const rows = detail.lines.map(noteRow);
  const total = transfer.totalCost > 0 ? transfer.totalCost : rows.reduce((sum, r) => sum + r.cost, 0);
  const body = rows
    .map(
      (r, i) =>
        `<tr><td class="num">${i + 1}</td><td>${e(r.label)}</td><td>${e(r.batchNo)}</td><td>${e(r.expiry > 0 ? formatExpiry(r.expiry) : '')}</td>` +
        `<td>${e(r.quantity)}</td><td class="num">${e(formatRupees(r.cost))}</td><td></td></tr>`,
    )
    .join('');
  const note = transfer.note.trim() === '' ? '' : `<p><strong>${e(t('transfers.note.note'))}</strong> ${e(transfer.note)}</p>`;
  return `<!doctype html><html><head><meta charset="utf-8"><title>${e(t('transfers.note.title'))} ${e(transfer.transferNo ?? '')}</title><style>${STYLE}</style></head><body>
<header><div><div>${e(t('transfers.note.title'))}</div><div class="no">${e(transfer.transferNo ?? '')}</div></div>
<div class="meta"><div>${e(t('transfers.note.sent'))} ${e(formatDateTime(transfer.sentAt ?? transfer.createdAt))}</div><div>${e(t('transfers.note.movedAtCost', { count: rows.length }))}</div></div></header>
<div class="parties"><div><div class="small">${e(t('transfers.note.from'))}</div><div>${e(storeName)}</div></div><div><div class="small">${e(t('transfers.note.to'))}</div><div>${e(transfer.toStoreName)}</div></div></div>
${note}
<table><thead><tr><th class="num">${e(t('transfers.note.number'))}</th><th>${e(t('transfers.columns.medicine'))}</th><th>${e(t('transfers.columns.batch'))}</th><th>${e(t('transfers.columns.expiry'))}</th><th>${e(t('transfers.columns.quantity'))}</th><th class="num">${e(t('transfers.columns.costValue'))}</th><th>${e(t('transfers.note.checked'))}</th></tr></thead>
<tbody>${body}</tbody>
<tfoot><tr><td colspan="5">${e(t('transfers.note.total'))}</td><td class="num">${e(formatRupees(total))}</td><td></td></tr></tfoot></table>
<div class="signatures"><div><strong>${e(t('transfers.note.packedBy'))}</strong><div class="small">${e(t('transfers.note.signature'))}</div></div><div><strong>${e(t('transfers.note.receivedBy'))}</strong><div class="small">${e(t('transfers.note.signature'))}</div></div></div>
</body></html>`;
}
