// Adding a product by hand: the product row, up to three units (base, strip, box), its salts and
// one barcode on the largest unit, in one plan. With a tax rule book, the book's rate for the
// product replaces the typed one, as the product form shows it.
import {
  assertPermission,
  auditStep,
  queryStep,
  runPlan,
  validateInput,
  type DomainContext,
  type PlanStep,
} from '../../data';
import { productBarcodes, products, productUnits } from '../../data/schema';
import type { SessionUser } from '../../kit/store/session_user';
import { productKey, taxBpsFromBook, type TaxRuleBook } from '../tax-rules/tax_rule_book';
import { createUnitsProblem, plannedUnits } from './create_checks';
import { productCreateInput, type ProductCreateFields, type ProductCreateInput } from './product_inputs';
import { getProduct, type Product } from './product_reads';
import { releaseBarcodeSteps } from './release_barcode';
import { saltSteps } from './salt_steps';

export interface CreateProductOptions {
  book?: TaxRuleBook | null;
}

function taxOf(input: ProductCreateFields, book: TaxRuleBook | null): number {
  const fromBook = taxBpsFromBook(book, {
    productKey: productKey(null, input.name, input.strength),
    salts: input.salts.map((salt) => salt.name),
    pctCode: input.pctCode,
    kind: null,
  });
  return fromBook ?? input.taxBps;
}

export async function createProduct(
  ctx: DomainContext,
  actor: SessionUser,
  raw: ProductCreateInput,
  options: CreateProductOptions = {},
): Promise<Product> {
  assertPermission(actor, 'manage_products');
  const input = validateInput(productCreateInput, raw);
  if (input.barcode !== '') assertPermission(actor, 'link_barcode');
  const problem = createUnitsProblem(input);
  if (problem !== null) throw problem;

  const now = ctx.clock.now();
  const id = ctx.ids.newId();
  const steps: PlanStep[] = [
    queryStep(
      ctx.db.insert(products).values({
        id,
        storeId: ctx.storeId,
        name: input.name,
        strength: input.strength,
        dosageForm: input.dosageForm,
        manufacturerId: input.manufacturerId,
        categoryId: input.categoryId,
        taxBps: taxOf(input, options.book ?? null),
        rxRequired: input.rxRequired,
        controlled: input.controlled,
        reorderLevel: input.reorderLevel,
        rackLocation: input.rackLocation,
        source: 'custom',
        isActive: true,
        pctCode: input.pctCode,
        createdAt: now,
        updatedAt: now,
      }),
    ),
  ];
  let lastUnitId: string | null = null;
  for (const unit of plannedUnits(input)) {
    lastUnitId = ctx.ids.newId();
    steps.push(
      queryStep(
        ctx.db.insert(productUnits).values({
          id: lastUnitId,
          storeId: ctx.storeId,
          productId: id,
          ...unit,
          canSell: true,
          canBuy: true,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  steps.push(...(await saltSteps(ctx, id, input.salts)));
  if (input.barcode !== '' && lastUnitId !== null) {
    steps.push(...(await releaseBarcodeSteps(ctx, input.barcode, 'barcode')));
    steps.push(
      queryStep(
        ctx.db.insert(productBarcodes).values({
          id: ctx.ids.newId(),
          storeId: ctx.storeId,
          productId: id,
          unitId: lastUnitId,
          code: input.barcode,
          createdAt: now,
          updatedAt: now,
        }),
      ),
    );
  }
  steps.push(
    auditStep(ctx, {
      userId: actor.id,
      action: 'catalog.product_created',
      entity: 'products',
      entityId: id,
      details: {
        name: input.name,
        ...(input.salts.length > 0 ? { salts: input.salts.map((salt) => salt.name) } : {}),
        ...(input.barcode !== '' ? { barcode: input.barcode } : {}),
      },
    }),
  );
  await runPlan(ctx.driver, steps);
  return getProduct(ctx, id);
}
