// What a receipt adds to this branch's catalogue before the stock can go in: a product for
// every new medicine (once per medicine, however many lines bring it), with its maker, units,
// salts and barcodes, and the units and barcodes an existing product lacks.
import { queryStep, type DomainContext, type PlanStep } from '../../data';
import { generics, manufacturers, productBarcodes, productUnits, products } from '../../data/schema';
import { referenceIndex, saltLinkSteps, type ReferenceIndex } from '../../stock';
import type { LineSnapshot } from './incoming_payload';
import { nameKey, strengthKey } from './name_keys';
import { takenCodes } from './store_catalogue';
import type { CheckedLine } from './receive_checks';

/** The unit that holds a line's stock in this branch. */
export interface HoldingUnit {
  productId: string;
  unitId: string;
  factor: number;
}

interface PlannedUnit {
  id: string;
  name: string;
  factor: number;
  isBase: boolean;
}

export const MIN_BARCODE_LENGTH = 4;

/** New medicines of one catalogue master id, or of one name, strength and maker, are one product. */
export function newProductKey(snapshot: LineSnapshot): string {
  if (snapshot.masterId !== null) return `master:${snapshot.masterId}`;
  return `name:${nameKey(snapshot.productName)}|${strengthKey(snapshot.strength)}|${nameKey(snapshot.manufacturerName)}`;
}

/** The unit of the pack's factor and name, else of its factor, else the base unit, else the first. */
export function packHoldingUnit<U extends { name: string; factor: number; isBase: boolean }>(units: readonly U[], pack: { name: string; factor: number }): U | undefined {
  const sameFactor = units.filter((u) => u.factor === pack.factor);
  return sameFactor.find((u) => nameKey(u.name) === nameKey(pack.name)) ?? sameFactor[0] ?? units.find((u) => u.isBase) ?? units[0];
}

/** Where a barcode goes: the unit of its factor and name, else its name, else its factor, else the holding unit. */
function barcodeUnit<U extends { name: string; factor: number }>(units: readonly U[], barcode: { unitName: string; unitFactor: number }, holding: U): U {
  const name = nameKey(barcode.unitName);
  return (
    units.find((u) => u.factor === barcode.unitFactor && nameKey(u.name) === name) ??
    units.find((u) => nameKey(u.name) === name) ??
    units.find((u) => u.factor === barcode.unitFactor) ??
    holding
  );
}

interface AdditionContext {
  ctx: DomainContext;
  now: number;
  taken: Set<string>;
  makers: ReferenceIndex;
  salts: ReferenceIndex;
  taxBps: number;
}

function unitStep(a: AdditionContext, productId: string, unit: PlannedUnit): PlanStep {
  return queryStep(
    a.ctx.db.insert(productUnits).values({
      id: unit.id,
      storeId: a.ctx.storeId,
      productId,
      name: unit.name,
      factor: unit.factor,
      isBase: unit.isBase,
      canSell: true,
      canBuy: true,
      createdAt: a.now,
      updatedAt: a.now,
    }),
  );
}

/** Barcodes of at least four characters that no row of the store, nor this receipt, holds yet. */
function barcodeSteps(a: AdditionContext, productId: string, snapshot: LineSnapshot, units: readonly PlannedUnit[], holding: PlannedUnit): PlanStep[] {
  const steps: PlanStep[] = [];
  for (const barcode of snapshot.barcodes) {
    const code = barcode.code.trim();
    if (code.length < MIN_BARCODE_LENGTH || a.taken.has(code)) continue;
    a.taken.add(code);
    const unit = barcodeUnit(units, barcode, holding);
    steps.push(
      queryStep(
        a.ctx.db.insert(productBarcodes).values({ id: a.ctx.ids.newId(), storeId: a.ctx.storeId, productId, unitId: unit.id, code, createdAt: a.now, updatedAt: a.now }),
      ),
    );
  }
  return steps;
}

function newProductSteps(a: AdditionContext, snapshot: LineSnapshot): { steps: PlanStep[]; holding: HoldingUnit } {
  const { ctx, now } = a;
  const productId = ctx.ids.newId();
  const steps: PlanStep[] = [];
  let manufacturerId: string | null = null;
  const makerName = snapshot.manufacturerName.trim();
  if (makerName !== '') {
    const maker = a.makers.resolve(makerName);
    steps.push(...maker.steps);
    manufacturerId = maker.id;
  }
  steps.push(
    queryStep(
      ctx.db.insert(products).values({
        id: productId,
        storeId: ctx.storeId,
        name: snapshot.productName.trim(),
        strength: snapshot.strength,
        dosageForm: snapshot.dosageForm,
        manufacturerId,
        taxBps: a.taxBps,
        source: snapshot.masterId === null ? 'custom' : 'master',
        masterId: snapshot.masterId,
        isActive: true,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  );
  const units = snapshot.units.map((u) => ({ id: ctx.ids.newId(), name: u.name.trim(), factor: u.factor, isBase: u.isBase }));
  steps.push(...units.map((u) => unitStep(a, productId, u)));
  const holding = packHoldingUnit(units, snapshot.packUnit)!;
  const salts = snapshot.generics.map((salt) => ({ name: salt.name.trim(), strength: salt.strength }));
  steps.push(...saltLinkSteps(ctx, a.salts, productId, salts.filter((salt) => salt.name !== ''), now));
  steps.push(...barcodeSteps(a, productId, snapshot, units, holding));
  return { steps, holding: { productId, unitId: holding.id, factor: holding.factor } };
}

/** Units the product has neither by factor nor by name, then every line's barcodes. */
function existingProductSteps(a: AdditionContext, lines: readonly CheckedLine[]): PlanStep[] {
  const { product, units: live } = lines[0]!.existing!;
  const units: PlannedUnit[] = live.map((u) => ({ id: u.id, name: u.name, factor: u.factor, isBase: u.isBase }));
  const steps: PlanStep[] = [];
  for (const { line } of lines) {
    for (const sent of line.snapshot.units) {
      if (units.some((u) => u.factor === sent.factor || nameKey(u.name) === nameKey(sent.name))) continue;
      const unit = { id: a.ctx.ids.newId(), name: sent.name.trim(), factor: sent.factor, isBase: sent.isBase };
      units.push(unit);
      steps.push(unitStep(a, product.id, unit));
    }
  }
  for (const { line } of lines) {
    const holding = packHoldingUnit(units, line.snapshot.packUnit)!;
    steps.push(...barcodeSteps(a, product.id, line.snapshot, units, holding));
  }
  return steps;
}

/**
 * The catalogue steps of a receipt and, for each new-product line, the unit that holds its
 * stock. Makers and salts are found, revived or made through the stock area's reference rule,
 * keyed by normalized name, so a maker two new medicines share is made once.
 */
export async function catalogueAdditions(
  ctx: DomainContext,
  now: number,
  lines: readonly CheckedLine[],
  taxBps: number,
): Promise<{ newProductSteps: PlanStep[]; existingProductSteps: PlanStep[]; holdingOfLine: Map<string, HoldingUnit> }> {
  const codes = [...new Set(lines.flatMap((l) => l.line.snapshot.barcodes.map((b) => b.code.trim())).filter((c) => c.length >= MIN_BARCODE_LENGTH))];
  const hasNew = lines.some((l) => l.existing === null);
  const [taken, makers, salts] = await Promise.all([
    takenCodes(ctx, codes),
    hasNew ? referenceIndex(ctx, manufacturers, now, nameKey) : null,
    hasNew ? referenceIndex(ctx, generics, now, nameKey) : null,
  ]);
  const holdingOfLine = new Map<string, HoldingUnit>();
  const newSteps: PlanStep[] = [];
  if (makers !== null && salts !== null) {
    const a: AdditionContext = { ctx, now, taken, makers, salts, taxBps };
    const planned = new Map<string, HoldingUnit>();
    for (const { line, existing } of lines) {
      if (existing !== null) continue;
      const key = newProductKey(line.snapshot);
      let holding = planned.get(key);
      if (holding === undefined) {
        const made = newProductSteps(a, line.snapshot);
        newSteps.push(...made.steps);
        holding = made.holding;
        planned.set(key, holding);
      }
      holdingOfLine.set(line.id, holding);
    }
  }
  const byProduct = new Map<string, CheckedLine[]>();
  for (const l of lines) {
    if (l.existing === null) continue;
    holdingOfLine.set(l.line.id, { productId: l.existing.product.id, unitId: l.existing.unit.id, factor: l.existing.unit.factor });
    const list = byProduct.get(l.existing.product.id);
    if (list === undefined) byProduct.set(l.existing.product.id, [l]);
    else list.push(l);
  }
  const a: AdditionContext = { ctx, now, taken, makers: makers!, salts: salts!, taxBps };
  const existingSteps = [...byProduct.values()].flatMap((group) => existingProductSteps(a, group));
  return { newProductSteps: newSteps, existingProductSteps: existingSteps, holdingOfLine };
}
