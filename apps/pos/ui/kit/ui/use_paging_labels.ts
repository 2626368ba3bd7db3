// The paging texts of a long list, for lists that draw their own pager controls. Pager itself
// reads the same texts.
import { useTranslation } from 'react-i18next';

export interface PagingLabels {
  nav: string;
  showing(from: number, to: number, total: number): string;
  first: string;
  previous: string;
  next: string;
  last: string;
}

export function usePagingLabels(): PagingLabels {
  const { t } = useTranslation();
  return {
    nav: t('common.paging.nav'),
    showing: (from, to, total) => t('common.paging.showing', { from, to, total }),
    first: t('common.paging.first'),
    previous: t('common.paging.previous'),
    next: t('common.paging.next'),
    last: t('common.paging.last'),
  };
}
