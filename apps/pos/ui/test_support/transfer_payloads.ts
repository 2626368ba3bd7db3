// Incoming transfer payloads for the receiving tests and benches: a line snapshot as a sending
// branch freezes it, and a payload of such lines.
import type { IncomingPayload, LineSnapshot } from '../transfers';

const DAY = 86_400_000;

export function lineSnapshot(over: Partial<LineSnapshot> = {}): LineSnapshot {
  return {
    productName: 'Panadol',
    strength: '500 mg',
    dosageForm: 'Tablet',
    manufacturerName: 'GSK',
    masterId: null,
    generics: [],
    barcodes: [],
    units: [
      { name: 'Tablet', factor: 1, isBase: true },
      { name: 'Strip', factor: 10, isBase: false },
      { name: 'Box', factor: 100, isBase: false },
    ],
    packUnit: { name: 'Box', factor: 100 },
    batchNo: 'B1',
    expiry: Date.UTC(2028, 0, 31),
    mrpPerPack: 25_000,
    tradePricePerPack: 20_000,
    unitCostBase: 2_000_000,
    ...over,
  };
}

export interface PayloadLineSeed {
  id?: string;
  qtyBase?: number;
  unitCostBase?: number;
  snapshot?: Partial<LineSnapshot>;
}

let payloads = 0;

/** A payload from branch "Gulberg" with the given lines (ids l-1, l-2, … unless given). */
export function incomingPayload(lines: readonly PayloadLineSeed[], over: Partial<IncomingPayload> = {}): IncomingPayload {
  payloads += 1;
  const built = lines.map((seed, i) => {
    const snapshot = lineSnapshot(seed.snapshot);
    return { id: seed.id ?? `l-${i + 1}`, qtyBase: seed.qtyBase ?? 100, unitCostBase: seed.unitCostBase ?? snapshot.unitCostBase, snapshot };
  });
  return {
    id: `transfer-${payloads}-${Math.random().toString(36).slice(2, 8)}`,
    transferNo: `TRF-2026-${String(payloads).padStart(6, '0')}`,
    fromStoreId: 'store-gulberg',
    fromStoreName: 'Gulberg',
    sentAt: Date.UTC(2026, 11, 13) - DAY,
    totalCost: 0,
    lines: built,
    ...over,
  };
}
