// Product sales of a period: what each product sold and had returned, at what cost and profit,
// and the invoices that hold one product. Sales count by the sale's time, returns by the
// return's, so a return of an older sale lowers the period it was made in.
import type { DomainContext } from '../../data';
import { costFromRaw, num, percentOf, queryRows, type Period } from '../../backoffice';

export interface ProductSalesRow {
  productId: string;
  name: string;
  strength: string;
  manufacturerId: string;
  /** Empty when the product has no company. */
  manufacturer: string;
  categoryId: string;
  category: string;
  baseUnitName: string;
  /** Base units. */
  qtySold: number;
  qtyReturned: number;
  grossSales: number;
  returns: number;
  netSales: number;
  cost: number;
  profit: number;
  marginPct: number;
  invoices: number;
}

export interface ProductSalesFilter {
  cashierId?: string;
  manufacturerId?: string;
  categoryId?: string;
  genericId?: string;
}

interface Sold {
  qty: number;
  total: number;
  raw: number;
  invoices: number;
}

interface Returned {
  qty: number;
  amount: number;
  restockedRaw: number;
}

/** The product conditions on `p`, with their values. */
function productConditions(filter: ProductSalesFilter): { sql: string; params: unknown[] } {
  const parts: string[] = [];
  const params: unknown[] = [];
  if (filter.manufacturerId !== undefined) {
    // The unary plus keeps the maker's index out of the plan: the report reaches its rows by
    // the period's range, where walking a maker's products would read their sales of all time.
    parts.push('AND +p.manufacturer_id = ?');
    params.push(filter.manufacturerId);
  }
  if (filter.categoryId !== undefined) {
    parts.push('AND p.category_id = ?');
    params.push(filter.categoryId);
  }
  if (filter.genericId !== undefined) {
    parts.push('AND EXISTS (SELECT 1 FROM product_generics pg WHERE pg.product_id = p.id AND pg.generic_id = ? AND pg.deleted_at IS NULL)');
    params.push(filter.genericId);
  }
  return { sql: parts.join(' '), params };
}

const hasProductFilter = (filter: ProductSalesFilter) =>
  filter.manufacturerId !== undefined || filter.categoryId !== undefined || filter.genericId !== undefined;

async function readSold(ctx: DomainContext, period: Period, filter: ProductSalesFilter): Promise<Map<string, Sold>> {
  const products = productConditions(filter);
  // CROSS JOIN keeps the sales' time range as the way in; the products are only looked up.
  const rows = await queryRows(
    ctx,
    `SELECT sl.product_id, sum(sl.qty_base), sum(sl.line_total), sum(sl.qty_base * sl.unit_cost_base), count(DISTINCT sl.sale_id)
       FROM sales s CROSS JOIN sale_lines sl ON sl.sale_id = s.id
       ${hasProductFilter(filter) ? 'CROSS JOIN products p ON p.id = sl.product_id' : ''}
      WHERE s.store_id = ? AND s.created_at >= ? AND s.created_at < ? AND s.deleted_at IS NULL AND sl.deleted_at IS NULL
        ${filter.cashierId !== undefined ? 'AND s.cashier_id = ?' : ''} ${products.sql}
      GROUP BY sl.product_id`,
    [ctx.storeId, period.from, period.to, ...(filter.cashierId !== undefined ? [filter.cashierId] : []), ...products.params],
    ['productId', 'qty', 'total', 'raw', 'invoices'],
  );
  return new Map(rows.map((r) => [String(r.productId), { qty: num(r.qty), total: num(r.total), raw: num(r.raw), invoices: num(r.invoices) }]));
}

async function readReturned(ctx: DomainContext, period: Period, filter: ProductSalesFilter): Promise<Map<string, Returned>> {
  const products = productConditions(filter);
  const rows = await queryRows(
    ctx,
    `SELECT sl.product_id, sum(rl.qty_base), sum(rl.amount), sum(CASE WHEN rl.restock = 1 THEN rl.qty_base * sl.unit_cost_base ELSE 0 END)
       FROM sale_returns r JOIN sale_return_lines rl ON rl.sale_return_id = r.id JOIN sale_lines sl ON sl.id = rl.sale_line_id
       JOIN products p ON p.id = sl.product_id
      WHERE r.store_id = ? AND r.created_at >= ? AND r.created_at < ? AND r.deleted_at IS NULL AND rl.deleted_at IS NULL
        ${filter.cashierId !== undefined ? 'AND r.user_id = ?' : ''} ${products.sql}
      GROUP BY sl.product_id`,
    [ctx.storeId, period.from, period.to, ...(filter.cashierId !== undefined ? [filter.cashierId] : []), ...products.params],
    ['productId', 'qty', 'amount', 'restockedRaw'],
  );
  return new Map(rows.map((r) => [String(r.productId), { qty: num(r.qty), amount: num(r.amount), restockedRaw: num(r.restockedRaw) }]));
}

interface ProductFacts {
  name: string;
  strength: string;
  manufacturerId: string;
  manufacturer: string;
  categoryId: string;
  category: string;
  baseUnitName: string;
}

// The ids are the way in (one key lookup each), all of them in one read: they go as one bound
// JSON list, so no id becomes SQL text and no count of them nears the limit on bound values.
// The unary plus keeps the planner from walking the store's whole product list by its store
// index instead.
async function readProducts(ctx: DomainContext, ids: readonly string[]): Promise<Map<string, ProductFacts>> {
  const rows = await queryRows(
    ctx,
    `SELECT p.id, p.name, p.strength, coalesce(p.manufacturer_id, ''), coalesce(m.name, ''), coalesce(p.category_id, ''), coalesce(c.name, ''),
            coalesce((SELECT u.name FROM product_units u WHERE u.product_id = p.id AND u.is_base = 1 AND u.deleted_at IS NULL
                       ORDER BY u.created_at, u.id LIMIT 1), '')
       FROM products p LEFT JOIN manufacturers m ON m.id = p.manufacturer_id LEFT JOIN categories c ON c.id = p.category_id
      WHERE +p.store_id = ? AND p.id IN (SELECT value FROM json_each(?))`,
    [ctx.storeId, JSON.stringify(ids)],
    ['id', 'name', 'strength', 'manufacturerId', 'manufacturer', 'categoryId', 'category', 'baseUnitName'],
  );
  const facts = new Map<string, ProductFacts>();
  for (const r of rows) {
    facts.set(String(r.id), {
      name: String(r.name),
      strength: String(r.strength),
      manufacturerId: String(r.manufacturerId),
      manufacturer: String(r.manufacturer),
      categoryId: String(r.categoryId),
      category: String(r.category),
      baseUnitName: String(r.baseUnitName),
    });
  }
  return facts;
}

/** What a period sold and had returned of each product, before the products are named. */
export interface ProductSalesParts {
  sold: Map<string, Sold>;
  returned: Map<string, Returned>;
}

export async function readProductSalesParts(ctx: DomainContext, period: Period, filter: ProductSalesFilter = {}): Promise<ProductSalesParts> {
  // Neither read waits for the other: each goes to a reader of its own.
  const [sold, returned] = await Promise.all([readSold(ctx, period, filter), readReturned(ctx, period, filter)]);
  return { sold, returned };
}

/**
 * The parts of periods that meet end to end, as the whole period's would read: each sale and
 * each return falls in exactly one of them, so every sum and invoice count adds up.
 */
export function joinProductSalesParts(parts: readonly ProductSalesParts[]): ProductSalesParts {
  const sold = new Map<string, Sold>();
  const returned = new Map<string, Returned>();
  for (const part of parts) {
    for (const [productId, s] of part.sold) {
      const had = sold.get(productId) ?? { qty: 0, total: 0, raw: 0, invoices: 0 };
      sold.set(productId, { qty: had.qty + s.qty, total: had.total + s.total, raw: had.raw + s.raw, invoices: had.invoices + s.invoices });
    }
    for (const [productId, r] of part.returned) {
      const had = returned.get(productId) ?? { qty: 0, amount: 0, restockedRaw: 0 };
      returned.set(productId, { qty: had.qty + r.qty, amount: had.amount + r.amount, restockedRaw: had.restockedRaw + r.restockedRaw });
    }
  }
  return { sold, returned };
}

/** The report's rows of a period's parts: the products named, each row's figures, best sellers first. */
export async function productSalesFromParts(ctx: DomainContext, { sold, returned }: ProductSalesParts): Promise<ProductSalesRow[]> {
  const ids = [...new Set([...sold.keys(), ...returned.keys()])];
  if (ids.length === 0) return [];
  const facts = await readProducts(ctx, ids);
  const rows: ProductSalesRow[] = [];
  for (const productId of ids) {
    const product = facts.get(productId);
    if (product === undefined) continue;
    const s = sold.get(productId) ?? { qty: 0, total: 0, raw: 0, invoices: 0 };
    const r = returned.get(productId) ?? { qty: 0, amount: 0, restockedRaw: 0 };
    const netSales = s.total - r.amount;
    const cost = costFromRaw(s.raw - r.restockedRaw);
    const profit = netSales - cost;
    rows.push({
      productId,
      ...product,
      qtySold: s.qty,
      qtyReturned: r.qty,
      grossSales: s.total,
      returns: r.amount,
      netSales,
      cost,
      profit,
      marginPct: percentOf(profit, netSales),
      invoices: s.invoices,
    });
  }
  return rows.sort((a, b) => b.netSales - a.netSales || a.name.localeCompare(b.name));
}

export async function productSalesReport(ctx: DomainContext, period: Period, filter: ProductSalesFilter = {}): Promise<ProductSalesRow[]> {
  return productSalesFromParts(ctx, await readProductSalesParts(ctx, period, filter));
}

export interface ProductInvoice {
  saleId: string;
  invoiceNo: string;
  createdAt: number;
  cashierName: string;
  customerName: string;
  qtyBase: number;
  amount: number;
}

/** The live sales of the period holding the product, newest first, with its quantity and line totals. */
export async function invoicesOfProduct(ctx: DomainContext, period: Period, productId: string): Promise<ProductInvoice[]> {
  // The product's lines are the way in; each sale is then one key lookup.
  const rows = await queryRows(
    ctx,
    `SELECT s.id, s.invoice_no, s.created_at, coalesce(u.name, ''), coalesce(c.name, ''), sum(sl.qty_base), sum(sl.line_total)
       FROM sale_lines sl CROSS JOIN sales s ON s.id = sl.sale_id
       LEFT JOIN users u ON u.id = s.cashier_id LEFT JOIN customers c ON c.id = s.customer_id
      WHERE sl.store_id = ? AND sl.product_id = ? AND sl.deleted_at IS NULL
        AND s.created_at >= ? AND s.created_at < ? AND s.deleted_at IS NULL
      GROUP BY s.id
      ORDER BY s.created_at DESC, s.id DESC`,
    [ctx.storeId, productId, period.from, period.to],
    ['saleId', 'invoiceNo', 'createdAt', 'cashierName', 'customerName', 'qtyBase', 'amount'],
  );
  return rows.map((r) => ({
    saleId: String(r.saleId),
    invoiceNo: String(r.invoiceNo),
    createdAt: num(r.createdAt),
    cashierName: String(r.cashierName),
    customerName: String(r.customerName),
    qtyBase: num(r.qtyBase),
    amount: num(r.amount),
  }));
}
