// A checkbox with its label and an optional muted description under it.
import { Checkbox } from 'radix-ui';
import { Check } from 'lucide-react';
import { useId, type ReactNode } from 'react';

import { cn } from './cn';

export interface CheckboxFieldProps {
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  label: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
  id?: string;
  className?: string;
}

export function CheckboxField({ checked, onCheckedChange, label, description, disabled, id, className }: CheckboxFieldProps) {
  const ownId = useId();
  const boxId = id ?? ownId;
  return (
    <div className={cn('flex items-start gap-2.5', className)}>
      <Checkbox.Root
        id={boxId}
        checked={checked}
        disabled={disabled}
        onCheckedChange={(v) => onCheckedChange(v === true)}
        aria-describedby={description ? `${boxId}-description` : undefined}
        className="mt-0.5 flex size-4 shrink-0 items-center justify-center rounded border border-line-strong bg-surface text-on-primary outline-none focus-visible:ring-2 focus-visible:ring-ink/30 disabled:opacity-50 data-[state=checked]:border-primary data-[state=checked]:bg-primary"
      >
        <Checkbox.Indicator>
          <Check size={12} strokeWidth={3} />
        </Checkbox.Indicator>
      </Checkbox.Root>
      <div className="flex flex-col gap-0.5">
        <label htmlFor={boxId} className="cursor-pointer font-medium leading-5">
          {label}
        </label>
        {description ? (
          <p id={`${boxId}-description`} className="text-muted">
            {description}
          </p>
        ) : null}
      </div>
    </div>
  );
}
