// Where a received line goes: a new product, or the existing product and batch it tops up,
// with the unit that holds it and how the match was made.
import { productDisplayName } from '../../kit/format/text';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import type { LineChoice } from './receive_lines_state';

export function LineChoiceText({ choice, batchNo }: { choice: LineChoice; batchNo: string }) {
  const t = useLookup();
  if (choice.kind === 'new') return <p className="text-muted">{t('transfers.receive.newProduct')}</p>;
  const product = productDisplayName(choice.productName, choice.strength);
  return (
    <p className="flex flex-wrap items-center gap-2">
      <span>{t(choice.batch === 'existing' ? 'transfers.receive.addToExisting' : 'transfers.receive.addToNew', { product, batch: batchNo })}</span>
      <span className="text-muted">{t('transfers.receive.asUnit', { unit: choice.unitName })}</span>
      <Badge>{t(`transfers.receive.matchedBy.${choice.matchedBy}`)}</Badge>
    </p>
  );
}
