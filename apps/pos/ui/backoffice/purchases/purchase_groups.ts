// How posting folds a bill's lines into batches: lines of one product, batch number and expiry
// at the same MRP per base unit are one batch, however many units they were entered in. Each
// group carries what the batch needs: its unit and MRP (those of its first line), its base
// quantity, bonus included, and its cost weight, Σ quantity × unit cost, kept exact because it
// reaches about 10^27.
import { sameUnitPrice, unitCostBase } from '../../stock';

/** A live line of the bill with the unit it was bought in. */
export interface PostingLine {
  id: string;
  productId: string;
  batchNo: string;
  expiry: number;
  qty: number;
  bonusQty: number;
  tradePrice: number;
  discountBps: number;
  tax: number;
  mrp: number;
  lineTotal: number;
  unitId: string;
  unitFactor: number;
}

export interface LineGroup {
  productId: string;
  batchNo: string;
  expiry: number;
  /** The first line's unit, its factor and its MRP per that unit. */
  unitId: string;
  factor: number;
  mrp: number;
  /** Base units received, bonus included. */
  baseQty: bigint;
  /** Σ base units × unit cost (1/10,000 paisa) over the group's lines. */
  costWeight: bigint;
  /**
   * The last line's trade price, per one of that line's unit: a price per base unit kept as the
   * exact fraction tradePrice / tradePriceFactor, so lines entered in another unit than the
   * group's are converted once, when the batch's pack price is worked out.
   */
  tradePrice: number;
  tradePriceFactor: number;
  lines: PostingLine[];
}

/** Base units a line brings in, bonus included. */
export function lineBaseQty(line: PostingLine): number {
  return (line.qty + line.bonusQty) * line.unitFactor;
}

function belongsTo(group: LineGroup, line: PostingLine): boolean {
  return (
    group.productId === line.productId &&
    group.batchNo === line.batchNo &&
    group.expiry === line.expiry &&
    sameUnitPrice(group.mrp, group.factor, line.mrp, line.unitFactor)
  );
}

/** The lines' groups in order of first appearance; each group's lines in bill order. */
export function groupPurchaseLines(lines: readonly PostingLine[]): LineGroup[] {
  const groups: LineGroup[] = [];
  for (const line of lines) {
    let group = groups.find((candidate) => belongsTo(candidate, line));
    if (group === undefined) {
      group = {
        productId: line.productId,
        batchNo: line.batchNo,
        expiry: line.expiry,
        unitId: line.unitId,
        factor: line.unitFactor,
        mrp: line.mrp,
        baseQty: 0n,
        costWeight: 0n,
        tradePrice: line.tradePrice,
        tradePriceFactor: line.unitFactor,
        lines: [],
      };
      groups.push(group);
    }
    const q = BigInt(lineBaseQty(line));
    const cost = unitCostBase({ ...line, packFactor: line.unitFactor });
    group.baseQty += q;
    group.costWeight += q * BigInt(cost);
    group.tradePrice = line.tradePrice;
    group.tradePriceFactor = line.unitFactor;
    group.lines.push(line);
  }
  return groups;
}
