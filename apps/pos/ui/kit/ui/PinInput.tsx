// A PIN field: masked boxes drawn over one hidden numeric password field that holds the digits.
import { forwardRef, useState } from 'react';

import { cn } from './cn';
import { acceptPin, completesByEnter, completesByTyping } from './pin_entry';

export interface PinInputProps {
  value: string;
  onChange(value: string): void;
  /** Called with the full PIN when it is complete. */
  onComplete?(value: string): void;
  length?: number;
  /** Assistive name of the field ("PIN"). */
  label: string;
  id?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  invalid?: boolean;
  className?: string;
}

export const PinInput = forwardRef<HTMLInputElement, PinInputProps>(function PinInput(
  { value, onChange, onComplete, length = 4, label, id, autoFocus, disabled, invalid, className },
  ref,
) {
  const [focused, setFocused] = useState(false);
  return (
    <div className={cn('relative inline-flex gap-2', className)}>
      {Array.from({ length }, (_, i) => (
        <span
          key={i}
          aria-hidden="true"
          className={cn(
            'flex size-11 items-center justify-center rounded-md border border-line-strong bg-surface text-xl text-ink',
            focused && i === Math.min(value.length, length - 1) && 'border-ink/50 ring-2 ring-ink/10',
            invalid && 'border-danger',
            disabled && 'opacity-60',
          )}
        >
          {i < value.length ? '•' : ''}
        </span>
      ))}
      <input
        ref={ref}
        id={id}
        type="password"
        inputMode="numeric"
        autoComplete="off"
        aria-label={label}
        aria-invalid={invalid || undefined}
        autoFocus={autoFocus}
        disabled={disabled}
        value={value}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onChange={(e) => {
          const next = acceptPin(e.target.value, length);
          onChange(next);
          if (completesByTyping(value, next, length)) onComplete?.(next);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && completesByEnter(value, length)) {
            e.preventDefault();
            onComplete?.(value);
          }
        }}
        className="absolute inset-0 size-full cursor-text opacity-0"
      />
    </div>
  );
});
