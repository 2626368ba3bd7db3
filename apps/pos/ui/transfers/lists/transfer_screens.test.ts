import { describe, expect, it } from 'vitest';

import { translate } from '../../i18n/i18n';
import type { TransferDetail } from '../drafts/transfer_detail';
import { lineSnapshot } from '../../test_support/transfer_payloads';
import { outgoingStatus } from './outgoing_status';
import { transferNoteHtml } from './transfer_note';

describe('outgoing status', () => {
  it('takes the first rule that fits', () => {
    const row = { status: 'sent' as const, cloudStatus: 'local' as const, receivedSummaryJson: null, registerError: null };
    const cases: [string, Partial<Parameters<typeof outgoingStatus>[0]>, string, string][] = [
      ['draft', { status: 'draft', cloudStatus: 'registered' }, 'draft', 'neutral'],
      ['cancelled, even when the cloud still says registered', { status: 'cancelled', cloudStatus: 'registered' }, 'cancelled', 'neutral'],
      ['registered', { cloudStatus: 'registered' }, 'inTransit', 'warning'],
      ['receiving', { cloudStatus: 'receiving' }, 'inTransit', 'warning'],
      ['received short', { cloudStatus: 'received', receivedSummaryJson: '{"totalCostLost":250}' }, 'receivedShort', 'danger'],
      ['received whole', { cloudStatus: 'received', receivedSummaryJson: '{"totalCostLost":0}' }, 'received', 'ok'],
      ['not reached the cloud', { registerError: 'offline' }, 'unreachable', 'danger'],
      ['waiting', {}, 'waiting', 'neutral'],
      ['cancelled in the cloud, not yet here', { cloudStatus: 'cancelled' }, 'waiting', 'neutral'],
    ];
    for (const [name, over, key, style] of cases) expect(outgoingStatus({ ...row, ...over }), name).toMatchObject({ key, style });
    expect(outgoingStatus({ ...row, cloudStatus: 'received', receivedSummaryJson: '{"totalCostLost":250}' }).short).toBe(250);
  });
});

describe('transfer note', () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const line = (snapshotJson: string | null, qtyBase: number) =>
    ({
      line: { id: 'l', qtyBase, unitCostBase: 25_000, snapshotJson },
      productName: 'Live name',
      productStrength: '',
      batchNo: 'LIVE-B',
      expiry: Date.UTC(2027, 4, 31),
      baseUnitName: 'Tablet',
      packUnit: { name: 'Strip', factor: 10 },
      qtyOnHand: 0,
    }) as unknown as TransferDetail['lines'][number];
  const detail = (totalCost: number): TransferDetail =>
    ({
      transfer: { transferNo: 'TRF-2026-000001', toStoreName: `Clifton "A&B"`, note: "Handle with care's", totalCost, sentAt: Date.UTC(2026, 11, 14, 5), createdAt: 1 },
      lines: [line(JSON.stringify(lineSnapshot({ productName: hostile, strength: '', batchNo: 'S-1' })), 250), line(null, 15)],
    }) as unknown as TransferDetail;

  it('escapes every inserted text and takes lines from their snapshots', () => {
    const html = transferNoteHtml(detail(999), `Shop <b>`, translate);
    expect(html).not.toContain('<img');
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('Clifton &quot;A&amp;B&quot;');
    expect(html).toContain('Handle with care&#39;s');
    expect(html).toContain('Shop &lt;b&gt;');
    expect(html).toContain('S-1');
    expect(html).toContain('2 Boxes + 50 Tablets');
    expect(html).toContain('LIVE-B');
    expect(html).toContain('1 Strip + 5 Tablets');
    expect(html).toContain('Moved at cost · 2 lines');
    expect(html).toContain('@page { size: A4; margin: 16mm; }');
  });

  it('totals the rows when the transfer carries no total', () => {
    // 250 × 25,000 ÷ 10,000 = 625 and 15 × 25,000 ÷ 10,000 = 37.5 → 38 paisa: 663 paisa, Rs 7.
    const total = (html: string) => /Total cost value<\/td><td class="num">([^<]*)</.exec(html)?.[1];
    expect(total(transferNoteHtml(detail(0), 'Shop', translate))).toBe('Rs 7');
    expect(total(transferNoteHtml(detail(1_999), 'Shop', translate))).toBe('Rs 20');
  });
});
