// The product's units and barcodes (`UnitsAndBarcodesTab`).
import type { ProductDetail } from '../products/product_detail';
import { AddUnitForm } from './AddUnitForm';
import { BarcodesSection } from './BarcodesSection';
import { UnitsTable } from './UnitsTable';

export function UnitsAndBarcodesTab({ detail, onChanged }: { detail: ProductDetail; onChanged(): void }) {
  return (
    <div className="flex flex-col gap-4">
      {detail.units.length > 0 ? <UnitsTable detail={detail} onChanged={onChanged} /> : null}
      <AddUnitForm productId={detail.product.id} units={detail.units} onAdded={onChanged} />
      <BarcodesSection detail={detail} onChanged={onChanged} />
    </div>
  );
}
