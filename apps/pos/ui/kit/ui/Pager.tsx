// "Showing 1 to 50 of 120" and the page buttons of a long list.
import { ChevronFirst, ChevronLast, ChevronLeft, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { cn } from './cn';
import { pagerRange } from './pager_range';

export interface PagerProps {
  /** 1-based. */
  page: number;
  pageSize: number;
  total: number;
  onPage(page: number): void;
  className?: string;
}

function PageButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
      className="flex size-7 items-center justify-center rounded-md text-muted outline-none hover:bg-surface-2 hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30 disabled:pointer-events-none disabled:opacity-40"
    >
      {children}
    </button>
  );
}

export function Pager({ page, pageSize, total, onPage, className }: PagerProps) {
  const { t } = useTranslation();
  const r = pagerRange(page, pageSize, total);
  const atStart = r.page <= 1;
  const atEnd = r.page >= r.pageCount;
  return (
    <nav aria-label={t('common.paging.nav')} className={cn('flex items-center justify-between gap-3 text-muted', className)}>
      <span>{t('common.paging.showing', { from: r.from, to: r.to, total })}</span>
      <span className="flex items-center gap-1">
        <PageButton label={t('common.paging.first')} disabled={atStart} onClick={() => onPage(1)}>
          <ChevronFirst size={16} />
        </PageButton>
        <PageButton label={t('common.paging.previous')} disabled={atStart} onClick={() => onPage(r.page - 1)}>
          <ChevronLeft size={16} />
        </PageButton>
        <span className="px-1 tabular-nums text-ink">
          {r.page}
          {' / '}
          {r.pageCount}
        </span>
        <PageButton label={t('common.paging.next')} disabled={atEnd} onClick={() => onPage(r.page + 1)}>
          <ChevronRight size={16} />
        </PageButton>
        <PageButton label={t('common.paging.last')} disabled={atEnd} onClick={() => onPage(r.pageCount)}>
          <ChevronLast size={16} />
        </PageButton>
      </span>
    </nav>
  );
}
