// Matching the lines of an incoming transfer with this branch's medicines. Each line goes
// through three stages (catalogue master id, barcode, name and strength); a stage whose
// candidates give no proposal falls through to the next. The store is read a fixed number of
// times for the whole transfer, however many lines it has.
import type { DomainContext } from '../../data';
import type { IncomingLine, IncomingPayload, LineSnapshot } from './incoming_payload';
import { choiceFor, type LineProposal, type MatchedBy, type ProductChoice, type StoreProduct } from './line_proposal';
import { nameKey, strengthKey } from './name_keys';
import { barcodeOwners, batchesOfProducts, liveProducts, unitsOfProducts } from './store_catalogue';

/** The snapshot's barcode codes, trimmed, without empties and repeats. */
export function snapshotCodes(snapshot: LineSnapshot): string[] {
  return [...new Set(snapshot.barcodes.map((b) => b.code.trim()).filter((code) => code !== ''))];
}

interface Stage {
  by: MatchedBy;
  candidates: StoreProduct[];
}

interface ProductIndex {
  byId: Map<string, StoreProduct>;
  byMaster: Map<string, StoreProduct[]>;
  byNameStrength: Map<string, StoreProduct[]>;
}

function indexProducts(all: readonly StoreProduct[]): ProductIndex {
  const index: ProductIndex = { byId: new Map(), byMaster: new Map(), byNameStrength: new Map() };
  const add = (map: Map<string, StoreProduct[]>, key: string, p: StoreProduct) => {
    const list = map.get(key);
    if (list === undefined) map.set(key, [p]);
    else list.push(p);
  };
  for (const p of all) {
    index.byId.set(p.id, p);
    if (p.masterId !== null) add(index.byMaster, p.masterId, p);
    add(index.byNameStrength, `${nameKey(p.name)}|${strengthKey(p.strength)}`, p);
  }
  return index;
}

function stagesOf(snapshot: LineSnapshot, index: ProductIndex, owners: Map<string, string[]>): Stage[] {
  const master = snapshot.masterId === null ? [] : (index.byMaster.get(snapshot.masterId) ?? []);
  const byCode = new Set<string>();
  for (const code of snapshotCodes(snapshot)) for (const id of owners.get(code) ?? []) byCode.add(id);
  const barcode = [...byCode].flatMap((id) => index.byId.get(id) ?? []);
  let named = index.byNameStrength.get(`${nameKey(snapshot.productName)}|${strengthKey(snapshot.strength)}`) ?? [];
  const maker = nameKey(snapshot.manufacturerName);
  if (named.length > 1 && maker !== '') {
    const same = named.filter((p) => nameKey(p.manufacturerName) === maker);
    if (same.length > 0) named = same;
  }
  return [
    { by: 'master_id', candidates: master },
    { by: 'barcode', candidates: barcode },
    { by: 'name', candidates: named },
  ];
}

type ChoiceOf = (product: StoreProduct, snapshot: LineSnapshot) => ProductChoice | null;

function proposeLine(line: IncomingLine, stages: readonly Stage[], choiceOf: ChoiceOf): LineProposal {
  for (const stage of stages) {
    const choices = stage.candidates.flatMap((p) => choiceOf(p, line.snapshot) ?? []);
    if (choices.length === 1) return { kind: 'existing-product', lineId: line.id, matchedBy: stage.by, ...choices[0]! };
    if (choices.length > 1) return { kind: 'ambiguous', lineId: line.id, candidates: choices };
  }
  return { kind: 'new-product', lineId: line.id, productName: line.snapshot.productName.trim(), strength: line.snapshot.strength };
}

/** One proposal per line, in line order. */
export async function matchIncomingLines(ctx: DomainContext, payload: IncomingPayload): Promise<LineProposal[]> {
  const codes = [...new Set(payload.lines.flatMap((line) => snapshotCodes(line.snapshot)))];
  const [all, owners] = await Promise.all([liveProducts(ctx), barcodeOwners(ctx, codes)]);
  const index = indexProducts(all);
  const stagesByLine = payload.lines.map((line) => stagesOf(line.snapshot, index, owners));
  const candidateIds = [...new Set(stagesByLine.flatMap((stages) => stages.flatMap((s) => s.candidates.map((p) => p.id))))];
  const [units, batches] = await Promise.all([unitsOfProducts(ctx, candidateIds), batchesOfProducts(ctx, candidateIds)]);
  const choiceOf: ChoiceOf = (p, snapshot) => choiceFor(p, units.get(p.id) ?? [], batches.get(p.id) ?? [], snapshot);
  return payload.lines.map((line, i) => proposeLine(line, stagesByLine[i]!, choiceOf));
}

/** The product the user picked for a line, or null when it is gone or has no live unit. */
export async function matchManualProduct(
  ctx: DomainContext,
  line: IncomingLine,
  productId: string,
): Promise<Extract<LineProposal, { kind: 'existing-product' }> | null> {
  const [product] = await liveProducts(ctx, [productId]);
  if (product === undefined) return null;
  const [units, batches] = await Promise.all([unitsOfProducts(ctx, [productId]), batchesOfProducts(ctx, [productId])]);
  const choice = choiceFor(product, units.get(productId) ?? [], batches.get(productId) ?? [], line.snapshot);
  return choice === null ? null : { kind: 'existing-product', lineId: line.id, matchedBy: 'manual', ...choice };
}
