// Rendering a thermal receipt after a sale: 20 and 300 lines on 80 mm paper with the store's
// logo already rasterized (the cache hit every sale after the first gets). Pure page work, no
// channel: each case prints its own p50 and p95 against its target.
import { bench, describe } from 'vitest';

import { percentile } from '../../test_support/bench_store/page_bench';
import type { RasterImage } from './raster_image';
import type { ReceiptData, ReceiptLine } from './receipt_data';
import { renderReceiptEscPos, type EscPosOptions } from './render_receipt_escpos';

/** For this machine class. */
const TARGET_P95_MS = 5;

const NAMES = ['Panadol 500mg Tablets', 'Augmentin 625mg Tablets (film coated)', 'Brufen Syrup 100mg/5ml', 'Ventolin Inhaler 100mcg', 'Risek 40mg Capsules'];

function receiptOf(count: number): ReceiptData {
  const lines: ReceiptLine[] = Array.from({ length: count }, (_, i) => {
    const amount = 2_500 + ((i * 7_919) % 250_000);
    return { name: `${NAMES[i % NAMES.length]} ${i + 1}`, qtyText: `${1 + (i % 12)} Strip`, amount, discount: 0, lineTotal: amount };
  });
  const total = lines.reduce((sum, l) => sum + l.lineTotal, 0);
  return {
    kind: 'sale',
    duplicate: false,
    storeName: 'Al Shifa Pharmacy and Medical Store',
    drugLicenseNo: 'DL-0451',
    address: 'Shop 4, Main Bazar, Gulberg III, Lahore',
    phone: '042-35712345',
    ntn: '1234567-8',
    strn: '17-00-1234-567-89',
    logo: null,
    footer: 'Medicines once sold are returnable within 7 days with this receipt. Thank you for your visit.',
    number: 'INV-2025-000042',
    originalInvoiceNo: null,
    date: Date.UTC(2025, 0, 5, 10, 7),
    cashierName: 'Sana',
    counterName: 'Counter 2',
    customerName: 'Bilal Khan',
    doctorName: null,
    lines,
    subtotal: total,
    discount: 0,
    tax: 0,
    total,
    payments: [{ label: 'Cash', amount: total, received: total + 10_000, change: 10_000, referenceNo: null }],
    payTo: [],
    customerBalance: null,
    vendorCredit: 'Quorvex by Kelvo · Support 0300-1234567',
    fiscal: null,
  };
}

/** A 384 × 154 logo, as a 1000 × 400 image comes out on 80 mm paper. */
const LOGO: RasterImage = { width: 384, height: 154, data: new Uint8Array(48 * 154).map((_, i) => (i * 37) & 0xff) };
const OPTIONS: EscPosOptions = { width: 80, openDrawer: true, logo: LOGO, fiscalLogo: null, softwareRegistrationNo: null };

describe('thermal receipt rendering', () => {
  for (const count of [20, 300]) {
    const receipt = receiptOf(count);
    const name = `renderReceiptEscPos(${count})`;
    let samples: number[] = [];
    bench(
      name,
      () => {
        const began = performance.now();
        renderReceiptEscPos(receipt, OPTIONS);
        samples.push(performance.now() - began);
      },
      {
        time: 1_000,
        iterations: 20,
        warmupIterations: 5,
        setup: () => {
          samples = [];
        },
        teardown: (_task, mode) => {
          if (mode !== 'run') return;
          const sorted = [...samples].sort((a, b) => a - b);
          const p95 = percentile(sorted, 0.95);
          console.log(
            `${name}: ${sorted.length} runs, p50 ${percentile(sorted, 0.5).toFixed(3)} ms, p95 ${p95.toFixed(3)} ms ` +
              `(target ${TARGET_P95_MS} ms: ${p95 <= TARGET_P95_MS ? 'met' : 'NOT met'})`,
          );
        },
      },
    );
  }
});
