// A keyboard-key hint ("F1", "Ctrl K") in the sans font at 10 px.
import type { HTMLAttributes } from 'react';

import { cn } from './cn';

export function Kbd({ className, ...props }: HTMLAttributes<HTMLElement>) {
  return (
    <kbd
      className={cn(
        'inline-flex h-[18px] min-w-[18px] items-center justify-center rounded border border-current/25 px-1 font-sans text-[10px] font-medium leading-none opacity-70',
        className,
      )}
      {...props}
    />
  );
}
