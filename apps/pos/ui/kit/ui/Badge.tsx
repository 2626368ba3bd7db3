// A small rounded label: neutral, warn, ok or danger.
import type { HTMLAttributes } from 'react';

import { cn } from './cn';

export type BadgeVariant = 'neutral' | 'warn' | 'ok' | 'danger';

const VARIANTS: Record<BadgeVariant, string> = {
  neutral: 'bg-surface-2 text-muted',
  warn: 'bg-warn-bg text-warn-ink',
  ok: 'bg-ok/12 text-ok',
  danger: 'bg-danger/12 text-danger',
};

export function Badge({
  variant = 'neutral',
  className,
  ...props
}: HTMLAttributes<HTMLSpanElement> & { variant?: BadgeVariant }) {
  return (
    <span
      className={cn(
        'inline-flex items-center rounded-full px-2 py-0.5 text-[11px] font-medium leading-4 whitespace-nowrap',
        VARIANTS[variant],
        className,
      )}
      {...props}
    />
  );
}
