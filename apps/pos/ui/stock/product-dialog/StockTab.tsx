// The product's stock (`StockTab`): its batches, the adjust form and its recent movements, read
// together and again after every change.
import { useState } from 'react';

import { LoadingLine } from '../../kit/forms/PageStates';
import type { ProductDetail } from '../products/product_detail';
import { AdjustForm } from './AdjustForm';
import { BatchesTable } from './BatchesTable';
import { LoadFailure } from './LoadFailure';
import { MovementsTable } from './MovementsTable';
import { useStockData } from './use_stock_data';

export interface StockTabProps {
  detail: ProductDetail;
  /** True while an adjustment is being saved or checked: the dialog holds still meanwhile. */
  onBusyChange(busy: boolean): void;
  onChanged(): void;
}

export function StockTab({ detail, onBusyChange, onChanged }: StockTabProps) {
  const { data, failure, reload } = useStockData(detail.product.id);
  const [adjusting, setAdjusting] = useState(false);
  if (data === null) return failure !== null ? <LoadFailure failure={failure} onRetry={reload} /> : <LoadingLine />;
  const changed = () => {
    reload();
    onChanged();
  };
  return (
    <div className="flex flex-col gap-4">
      {failure !== null ? <LoadFailure failure={failure} onRetry={reload} /> : null}
      <BatchesTable batches={data.batches} units={detail.units} disabled={adjusting} onChanged={changed} />
      <AdjustForm
        productId={detail.product.id}
        batches={data.batches}
        units={detail.units}
        onBusyChange={(busy) => {
          setAdjusting(busy);
          onBusyChange(busy);
        }}
        onAdjusted={changed}
      />
      <MovementsTable movements={data.movements} units={detail.units} />
    </div>
  );
}
