// The product's mark, its name and the two together.
import { cn } from './cn';

// A cross whose lower arm ends in a zigzag, on a 24-unit grid.
const CROSS =
  'M9.5 4H14.5V9.5H20V14.5H14.5V18.5L13.25 20L12 18.5L10.75 20L9.5 18.5V14.5H4V9.5H9.5Z';

export function LogoMark({
  variant = 'tile',
  size = 24,
  className,
}: {
  variant?: 'tile' | 'glyph';
  size?: number;
  className?: string;
}) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      className={cn('shrink-0', className)}
    >
      {variant === 'tile' ? (
        <>
          <rect width="24" height="24" rx="5.28" fill="#0a0a0a" />
          <path d={CROSS} fill="#fff" />
        </>
      ) : (
        <path d={CROSS} fill="currentColor" />
      )}
    </svg>
  );
}

export function Wordmark({ className }: { className?: string }) {
  return (
    <span className={cn('font-semibold tracking-tight', className)}>
      Quor<span className="font-normal">vex</span>
    </span>
  );
}

export function LogoLockup({
  tagline = true,
  size = 28,
  className,
}: {
  tagline?: boolean;
  size?: number;
  className?: string;
}) {
  return (
    <span className={cn('inline-flex items-center gap-2.5', className)}>
      <LogoMark size={size} />
      <span className="flex flex-col leading-tight">
        <Wordmark className="text-[15px]" />
        {tagline ? <span className="text-[9px] font-medium uppercase tracking-[0.18em] text-muted">Pharmacy POS</span> : null}
      </span>
    </span>
  );
}
