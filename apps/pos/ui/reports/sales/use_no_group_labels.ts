// The labels of the groups of products without a company, category or salt, in the page's
// language, as one object that stays the same while the texts do.
import { useMemo } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import type { NoGroupLabels } from './sales_rollups';

export function useNoGroupLabels(): NoGroupLabels {
  const t = useLookup();
  const company = t('reports.companies.noCompany');
  const category = t('reports.salesBy.noCategory');
  const salt = t('reports.salesBy.noSalt');
  return useMemo(() => ({ company, category, salt }), [company, category, salt]);
}
