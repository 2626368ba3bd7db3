// A small drawing of a theme: its background with a rail on the left, and on the right a
// surface bar holding a muted line and a primary block. Colours come from THEME_SWATCHES
// inline, so a preview shows its own theme whatever theme the page is in.
import { cn } from '../ui/cn';
import type { ThemeSwatchColours } from './themes';

export function ThemeSwatch({ swatch, size = 64, className }: { swatch: ThemeSwatchColours; size?: number; className?: string }) {
  const compact = size < 56;
  return (
    <div
      aria-hidden="true"
      className={cn('flex w-full overflow-hidden rounded-md border', className)}
      style={{ height: size, background: swatch.bg, borderColor: swatch.line }}
    >
      <div className="shrink-0" style={{ width: 24, background: swatch.rail, borderRight: `1px solid ${swatch.line}` }} />
      <div className={cn('flex flex-1 items-start', compact ? 'p-1.5' : 'p-2')}>
        <div
          className={cn('flex w-full items-center justify-between rounded', compact ? 'gap-1 p-1' : 'gap-2 p-1.5')}
          style={{ background: swatch.surface, border: `1px solid ${swatch.line}` }}
        >
          <div className="h-1.5 w-1/2 rounded-full" style={{ background: swatch.muted, opacity: 0.6 }} />
          <div className={cn('rounded-sm', compact ? 'h-2.5 w-3' : 'h-3.5 w-5')} style={{ background: swatch.primary }} />
        </div>
      </div>
    </div>
  );
}
