// The reports screen's side list: one entry per report offered, the chosen one marked as the
// current page, the reorder list with its count above 0; it folds to icons.
import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';

import { useLookup } from '../kit/translate/use_lookup';
import { cn } from '../kit/ui/cn';
import { REPORT_ICONS } from './report_icons';
import { reportTitleKey, type ReportId } from './report_ids';

export interface ReportNavProps {
  reports: readonly ReportId[];
  selected: ReportId;
  onSelect(id: ReportId): void;
  reorderCount: number | null;
  open: boolean;
  onToggle(): void;
}

export function ReportNav({ reports, selected, onSelect, reorderCount, open, onToggle }: ReportNavProps) {
  const t = useLookup();
  const toggleLabel = t(open ? 'reports.screen.hideList' : 'reports.screen.showList');
  const ToggleIcon = open ? PanelLeftClose : PanelLeftOpen;
  return (
    <aside className={cn('flex shrink-0 flex-col gap-2 border-r border-line py-4', open ? 'w-56 px-3' : 'w-14 items-center px-1.5')}>
      <div className={cn('flex items-center gap-2', open ? 'justify-between px-1' : 'justify-center')}>
        {open ? <h2 className="text-[15px] font-semibold">{t('reports.screen.heading')}</h2> : null}
        <button
          type="button"
          onClick={onToggle}
          title={toggleLabel}
          aria-label={toggleLabel}
          aria-expanded={open}
          className="rounded-md p-1.5 text-muted hover:bg-surface-2 hover:text-ink"
        >
          <ToggleIcon size={16} aria-hidden="true" />
        </button>
      </div>
      <nav aria-label={t('reports.screen.heading')} className="flex flex-col gap-0.5">
        {reports.map((id) => {
          const title = t(reportTitleKey(id));
          const Icon = REPORT_ICONS[id];
          const badge = id === 'reorder' && reorderCount !== null && reorderCount > 0 ? reorderCount : null;
          const current = id === selected;
          return (
            <button
              key={id}
              type="button"
              onClick={() => onSelect(id)}
              title={title}
              aria-label={open ? undefined : title}
              aria-current={current ? 'page' : undefined}
              data-report={id}
              className={cn(
                'relative flex h-9 items-center gap-2.5 rounded-md text-left text-[13px]',
                open ? 'px-2.5' : 'w-10 justify-center',
                current ? 'bg-surface font-medium text-ink shadow-[0_1px_2px_rgb(0_0_0/0.06)]' : 'text-muted hover:bg-surface-2 hover:text-ink',
              )}
            >
              <Icon size={16} aria-hidden="true" className="shrink-0" />
              {open ? <span className="min-w-0 flex-1 truncate">{title}</span> : null}
              {badge !== null ? (
                <span
                  data-testid="reports-reorder-badge"
                  className={cn(
                    'inline-flex min-w-[18px] items-center justify-center rounded-full bg-warn-bg px-1 text-[10px] font-semibold leading-[18px] text-warn-ink',
                    open ? '' : 'absolute -top-0.5 -right-0.5',
                  )}
                >
                  {badge}
                </span>
              ) : null}
            </button>
          );
        })}
      </nav>
    </aside>
  );
}
