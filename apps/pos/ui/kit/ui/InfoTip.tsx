// A small "i" button whose explanation shows on hover, focus or click.
import { useCallback, useId, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { cn } from './cn';
import { INFO_TIP_WIDTH, placeInfoTip, type InfoTipPlacement } from './info_tip_placement';

export function InfoTip({ children, label, className }: { children: ReactNode; label?: string; className?: string }) {
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const [pinned, setPinned] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [place, setPlace] = useState<InfoTipPlacement | null>(null);

  const measure = useCallback(() => {
    const rect = button.current?.getBoundingClientRect();
    if (rect) setPlace(placeInfoTip(rect, window.innerWidth, window.innerHeight));
  }, []);

  const open = (pinned || hovered || focused) && place !== null;

  return (
    <>
      <button
        ref={button}
        type="button"
        aria-label={label}
        aria-describedby={open ? id : undefined}
        aria-expanded={pinned}
        onMouseEnter={() => {
          measure();
          setHovered(true);
        }}
        onMouseLeave={() => setHovered(false)}
        onFocus={() => {
          measure();
          setFocused(true);
        }}
        onBlur={() => {
          setFocused(false);
          setPinned(false);
        }}
        onClick={() => {
          measure();
          setPinned((p) => !p);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setPinned(false);
        }}
        className={cn(
          'inline-flex size-4 shrink-0 items-center justify-center rounded-full border border-line-strong text-[10px] font-semibold leading-none text-muted outline-none hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30',
          className,
        )}
      >
        i
      </button>
      {open
        ? createPortal(
            <div
              id={id}
              role="tooltip"
              style={{
                position: 'fixed',
                left: place.left,
                top: place.y,
                width: INFO_TIP_WIDTH,
                transform: place.above ? 'translateY(-100%)' : undefined,
              }}
              className="z-[60] rounded-md border border-line bg-surface px-2.5 py-2 text-xs leading-snug text-ink shadow-lg"
            >
              {children}
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
