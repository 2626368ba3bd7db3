// The theme chooser: a radio group of theme previews, optionally led by "Same as the shop"
// (no own theme, value null). Compact: three columns of small previews, hints as tooltips.
import { RadioGroup } from 'radix-ui';
import { Check } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { cn } from '../ui/cn';
import { ThemeSwatch } from './ThemeSwatch';
import { isThemeId, swatchOf, THEME_SWATCHES, type ThemeId, type ThemeSwatchColours } from './themes';

// Radix radio values are strings; the follow-shop option stands for null.
const FOLLOW_SHOP = '';

export interface ThemePickerProps {
  value: ThemeId | null;
  onPick(id: ThemeId | null): void;
  disabled?: boolean;
  followShop?: { label: string; shopTheme: ThemeId };
  compact?: boolean;
  className?: string;
}

function Option({
  value,
  swatch,
  name,
  hint,
  selected,
  compact,
}: {
  value: string;
  swatch: ThemeSwatchColours;
  name: ReactNode;
  hint: string;
  selected: boolean;
  compact: boolean;
}) {
  return (
    <RadioGroup.Item
      value={value}
      title={compact ? hint : undefined}
      className={cn(
        'group relative flex cursor-pointer flex-col gap-2 rounded-lg border border-line bg-surface p-2 text-left outline-none hover:border-line-strong focus-visible:ring-2 focus-visible:ring-ink/30 disabled:cursor-not-allowed disabled:opacity-60',
        selected && 'border-ink ring-1 ring-ink hover:border-ink',
      )}
    >
      <ThemeSwatch swatch={swatch} size={compact ? 40 : 64} />
      <span className="flex items-start justify-between gap-1">
        <span className="flex flex-col gap-0.5">
          <span className={cn('font-medium', compact && 'text-xs')}>{name}</span>
          {compact ? null : <span className="text-xs text-muted">{hint}</span>}
        </span>
        {selected ? <Check size={14} strokeWidth={2.5} className="mt-0.5 shrink-0" aria-hidden="true" /> : null}
      </span>
    </RadioGroup.Item>
  );
}

export function ThemePicker({ value, onPick, disabled, followShop, compact = false, className }: ThemePickerProps) {
  const { t } = useTranslation();
  const current = value ?? (followShop ? FOLLOW_SHOP : null);
  return (
    <RadioGroup.Root
      aria-label={t('themes.label')}
      value={current ?? FOLLOW_SHOP}
      disabled={disabled}
      onValueChange={(v) => onPick(v === FOLLOW_SHOP ? null : isThemeId(v) ? v : null)}
      className={cn(
        'grid gap-2.5',
        compact ? 'grid-cols-3' : 'grid-cols-[repeat(auto-fill,minmax(150px,1fr))]',
        className,
      )}
    >
      {followShop ? (
        <Option
          value={FOLLOW_SHOP}
          swatch={swatchOf(followShop.shopTheme)}
          name={followShop.label}
          hint={t('themes.sameAsShopHint', { theme: t(`themes.names.${followShop.shopTheme}`) })}
          selected={current === FOLLOW_SHOP}
          compact={compact}
        />
      ) : null}
      {THEME_SWATCHES.map((s) => (
        <Option
          key={s.id}
          value={s.id}
          swatch={s}
          name={t(`themes.names.${s.id}`)}
          hint={t(`themes.hints.${s.id}`)}
          selected={current === s.id}
          compact={compact}
        />
      ))}
    </RadioGroup.Root>
  );
}
