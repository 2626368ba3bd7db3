// The badge of a count's difference: "Matches", "Short Rs 21" or "Over Rs 5".
import { formatRupees } from '../../kit/format/money';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import { differenceLook } from './difference_badge';

export function DifferenceBadge({ difference }: { difference: number }) {
  const t = useLookup();
  const look = differenceLook(difference);
  return <Badge variant={look.variant}>{t(`cashBook.badge.${look.key}`, { amount: formatRupees(look.amount) })}</Badge>;
}
