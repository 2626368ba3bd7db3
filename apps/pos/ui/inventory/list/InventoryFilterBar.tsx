// The inventory page's filters: the search box, the stock tabs with their counts, the company,
// category and rack selects, and "Show inactive".
import { useEffect, useState } from 'react';

import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { SelectBox } from '../../kit/ui/SelectBox';
import { TextInput } from '../../kit/ui/TextInput';
import { listCategories, listManufacturers, listRacks, type StockFilter } from '../../stock';
import type { InventoryWhere, TabCounts } from './use_inventory_list';

interface Choices {
  manufacturers: { id: string; name: string }[];
  categories: { id: string; name: string }[];
  racks: string[];
}

/** The live makers, categories and racks, read again when the data changes. */
function useChoices(dataVersion: number): Choices {
  const [choices, setChoices] = useState<Choices>({ manufacturers: [], categories: [], racks: [] });
  useEffect(() => {
    let gone = false;
    const ctx = requireDomainContext();
    Promise.all([listManufacturers(ctx), listCategories(ctx), listRacks(ctx)]).then(
      ([manufacturers, categories, racks]) => !gone && setChoices({ manufacturers, categories, racks }),
      // The selects keep what they had; the list's own load shows any failure.
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [dataVersion]);
  return choices;
}

export interface InventoryFilterBarProps {
  text: string;
  onText(text: string): void;
  where: InventoryWhere;
  onWhere(change: Partial<InventoryWhere>): void;
  tabCounts: TabCounts | null;
  dataVersion: number;
}

export function InventoryFilterBar({ text, onText, where, onWhere, tabCounts, dataVersion }: InventoryFilterBarProps) {
  const t = useLookup();
  const choices = useChoices(dataVersion);
  const tab = (value: StockFilter) => ({
    value,
    label: t(`inventory.list.tabs.${value}`),
    count: value === 'all' || tabCounts === null ? undefined : tabCounts[value],
  });
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <TextInput
          type="search"
          className="max-w-sm"
          aria-label={t('inventory.list.search')}
          placeholder={t('inventory.list.search')}
          value={text}
          onChange={(e) => onText(e.target.value)}
        />
        <SegmentedTabs
          items={[tab('all'), tab('low'), tab('out'), tab('expiring')]}
          value={where.stockFilter}
          onValueChange={(stockFilter) => onWhere({ stockFilter })}
        />
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <SelectBox
          className="max-w-52"
          aria-label={t('inventory.list.allCompanies')}
          value={where.manufacturerId ?? ''}
          onChange={(e) => onWhere({ manufacturerId: e.target.value || null })}
        >
          <option value="">{t('inventory.list.allCompanies')}</option>
          {choices.manufacturers.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </SelectBox>
        <SelectBox
          className="max-w-52"
          aria-label={t('inventory.list.allCategories')}
          value={where.categoryId ?? ''}
          onChange={(e) => onWhere({ categoryId: e.target.value || null })}
        >
          <option value="">{t('inventory.list.allCategories')}</option>
          {choices.categories.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </SelectBox>
        <SelectBox className="max-w-40" aria-label={t('inventory.list.allRacks')} value={where.rack ?? ''} onChange={(e) => onWhere({ rack: e.target.value || null })}>
          <option value="">{t('inventory.list.allRacks')}</option>
          {choices.racks.map((rack) => (
            <option key={rack} value={rack}>
              {rack}
            </option>
          ))}
        </SelectBox>
        <CheckboxField checked={where.includeInactive === true} onCheckedChange={(includeInactive) => onWhere({ includeInactive })} label={t('inventory.list.showInactive')} />
      </div>
    </div>
  );
}
