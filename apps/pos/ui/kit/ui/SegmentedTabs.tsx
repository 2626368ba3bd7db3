// A row of tab buttons, each with an optional count.
import { cn } from './cn';

export interface SegmentedTab<T extends string> {
  value: T;
  label: string;
  count?: number;
}

export interface SegmentedTabsProps<T extends string> {
  items: readonly SegmentedTab<T>[];
  value: T;
  onValueChange(value: T): void;
  label?: string;
  className?: string;
}

export function SegmentedTabs<T extends string>({ items, value, onValueChange, label, className }: SegmentedTabsProps<T>) {
  return (
    <div role="tablist" aria-label={label} className={cn('inline-flex items-center gap-0.5 rounded-lg bg-surface-2 p-0.5', className)}>
      {items.map((item) => {
        const selected = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={selected}
            tabIndex={selected ? 0 : -1}
            onClick={() => onValueChange(item.value)}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
              const at = items.findIndex((i) => i.value === value);
              const next = items[(at + (e.key === 'ArrowRight' ? 1 : items.length - 1)) % items.length];
              onValueChange(next.value);
            }}
            className={cn(
              'inline-flex h-7 items-center gap-1.5 rounded-md px-3 text-xs font-medium text-muted outline-none hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30',
              selected && 'bg-surface text-ink shadow-[0_1px_2px_rgb(0_0_0/0.08)]',
            )}
          >
            {item.label}
            {item.count != null ? <span className="tabular-nums text-faint">{item.count}</span> : null}
          </button>
        );
      })}
    </div>
  );
}
