// The transfer payload as another branch sent it, and what the receiving user settles per line.
// It arrives from the cloud, so every field is checked before anything is matched or booked;
// every whole number must be a safe integer, or it would be rounded here and stored inexact.
import { z } from 'zod';

const wholeNumber = z.number().int().safe();
const positiveWhole = wholeNumber.positive();
const nonNegativeWhole = wholeNumber.nonnegative();

export const LineSnapshotSchema = z.object({
  productName: z.string().min(1),
  strength: z.string(),
  dosageForm: z.string(),
  manufacturerName: z.string(),
  masterId: z.string().nullable(),
  generics: z.array(z.object({ name: z.string(), strength: z.string() })),
  barcodes: z.array(z.object({ code: z.string(), unitName: z.string(), unitFactor: positiveWhole })),
  units: z.array(z.object({ name: z.string(), factor: positiveWhole, isBase: z.boolean() })).min(1),
  packUnit: z.object({ name: z.string(), factor: positiveWhole }),
  batchNo: z.string(),
  expiry: wholeNumber,
  mrpPerPack: nonNegativeWhole,
  tradePricePerPack: nonNegativeWhole,
  unitCostBase: nonNegativeWhole,
});
export type LineSnapshot = z.infer<typeof LineSnapshotSchema>;

export const IncomingLineSchema = z.object({
  id: z.string().min(1),
  qtyBase: wholeNumber.min(1).max(1_000_000),
  unitCostBase: nonNegativeWhole,
  snapshot: LineSnapshotSchema,
});
export type IncomingLine = z.infer<typeof IncomingLineSchema>;

export const IncomingPayloadSchema = z.object({
  id: z.string().min(1),
  transferNo: z.string().min(1),
  fromStoreId: z.string().min(1),
  fromStoreName: z.string(),
  sentAt: wholeNumber,
  totalCost: nonNegativeWhole,
  lines: z.array(IncomingLineSchema).min(1),
});
export type IncomingPayload = z.infer<typeof IncomingPayloadSchema>;

export const LineDecisionSchema = z.discriminatedUnion('kind', [
  z.object({ kind: z.literal('existing-product'), productId: z.string().min(1), unitId: z.string().min(1) }),
  z.object({ kind: z.literal('new-product') }),
]);
export type LineDecision = z.infer<typeof LineDecisionSchema>;

export const LineDecisionsSchema = z.record(z.string(), LineDecisionSchema);
export const ReceivedQtysSchema = z.record(z.string(), nonNegativeWhole);

/** The claim's answer as a payload, or the schema's first message as the failure. */
export function parseIncomingPayload(answer: unknown): { ok: true; payload: IncomingPayload } | { ok: false; message: string } {
  const parsed = IncomingPayloadSchema.safeParse(answer);
  if (parsed.success) return { ok: true, payload: parsed.data };
  return { ok: false, message: parsed.error.issues[0]?.message ?? 'Invalid input' };
}
