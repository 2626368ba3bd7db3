// "Asked for, not in your list": names customers asked for this month that are not products of
// the store, each of which the user can take off the list.
import { X } from 'lucide-react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { dismissMissedSales, type UnlistedMissedSale } from '../../sell';

export function UnlistedAskedList({ items, onChanged }: { items: readonly UnlistedMissedSale[]; onChanged(): void }) {
  const t = useLookup();
  const user = useAppStore((s) => s.session);
  if (items.length === 0) return null;

  const remove = async (name: string) => {
    try {
      if (user === null) return;
      await dismissMissedSales(requireDomainContext(), user, name);
      onChanged();
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    }
  };

  return (
    <section className="flex flex-col gap-2" aria-label={t('reports.reorder.unlisted')}>
      <h3 className="font-semibold">{t('reports.reorder.unlisted')}</h3>
      <ul className="flex flex-wrap gap-2">
        {items.map((item) => (
          <li key={item.name} className="inline-flex items-center gap-1 rounded-full bg-surface-2 py-0.5 pl-3 pr-1 text-sm">
            {t('reports.reorder.unlistedItem', { name: item.name, times: item.times })}
            <button
              type="button"
              className="rounded-full p-1 text-muted hover:text-ink"
              title={t('reports.reorder.remove', { name: item.name })}
              aria-label={t('reports.reorder.remove', { name: item.name })}
              onClick={() => void remove(item.name)}
            >
              <X className="size-3" aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
