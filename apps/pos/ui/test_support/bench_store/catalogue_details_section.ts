// The year-long store's products as a pharmacy fills them in over time: each linked to its salt
// (some to two), with its tax tariff's PCT code, and those sold in packs also bought by the box
// of ten packs, a third unit. Written once the products exist; nothing here moves stock.
import { eq } from 'drizzle-orm';

import { queryStep } from '../../data';
import { generics, productGenerics, products, productUnits } from '../../data/schema';
import { DAY_MS } from '../../stock';
import type { BenchSection } from './generation_types';

const SALTS = [
  'Amoxicillin', 'Clavulanic acid', 'Paracetamol', 'Ibuprofen', 'Diclofenac', 'Omeprazole', 'Esomeprazole', 'Metformin',
  'Glimepiride', 'Atorvastatin', 'Amlodipine', 'Losartan', 'Telmisartan', 'Cetirizine', 'Loratadine', 'Salbutamol',
  'Montelukast', 'Azithromycin', 'Ciprofloxacin', 'Levofloxacin', 'Metronidazole', 'Fluconazole', 'Prednisolone',
  'Dexamethasone', 'Pregabalin', 'Gabapentin', 'Ranitidine', 'Domperidone', 'Ondansetron', 'Calcium carbonate',
  'Vitamin D3', 'Ferrous sulphate', 'Folic acid', 'Zinc sulphate', 'Hydrocortisone', 'Clotrimazole',
];
const PCT_CODES = ['3004.9099', '3004.2000', '3004.1010', '3004.3900', '3004.5000', '3003.9090', '3006.1010'];
const BOX_OF = 10;

export const catalogueDetailsSection: BenchSection = {
  name: 'salts, PCT codes and boxes of the products',
  async make({ ctx, random, start, writer, made }) {
    if (made.year === undefined) return;
    const at = start - 20 * DAY_MS;
    ctx.clockMs.ms = at;
    const times = { createdAt: at, updatedAt: at };
    const saltIds = SALTS.map(() => ctx.ids.newId());
    await writer.add(...SALTS.map((name, i) => queryStep(ctx.db.insert(generics).values({ id: saltIds[i], storeId: ctx.storeId, name, ...times }))));
    for (const product of made.products) {
      const salts = random.chance(0.15) ? 2 : 1;
      for (let n = 0; n < salts; n += 1) {
        await writer.add(
          queryStep(
            ctx.db.insert(productGenerics).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              productId: product.id,
              genericId: random.pick(saltIds),
              strength: `${random.pick([5, 10, 20, 40, 125, 250, 500])}mg`,
              ...times,
            }),
          ),
        );
      }
      await writer.add(queryStep(ctx.db.update(products).set({ pctCode: random.pick(PCT_CODES), updatedAt: at }).where(eq(products.id, product.id))));
      if (product.packFactor > 1) {
        await writer.add(
          queryStep(
            ctx.db.insert(productUnits).values({
              id: ctx.ids.newId(),
              storeId: ctx.storeId,
              productId: product.id,
              name: 'Box',
              factor: product.packFactor * BOX_OF,
              canSell: false,
              ...times,
            }),
          ),
        );
      }
    }
  },
};
