// An on/off switch with its label, for the per-user rights on the users page. The title
// explains the right (or why it cannot be changed) when the pointer rests on it.
import { Switch } from 'radix-ui';
import { useId } from 'react';

import { cn } from '../../kit/ui/cn';

export interface ToggleSwitchProps {
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  label: string;
  title: string;
  disabled?: boolean;
}

export function ToggleSwitch({ checked, onCheckedChange, label, title, disabled }: ToggleSwitchProps) {
  const id = useId();
  return (
    <div className="flex items-center gap-2" title={title}>
      <Switch.Root
        id={id}
        checked={checked}
        disabled={disabled}
        onCheckedChange={onCheckedChange}
        className={cn(
          'relative inline-flex h-5 w-9 shrink-0 cursor-pointer items-center rounded-full border border-transparent bg-line-strong outline-none transition-colors',
          'focus-visible:ring-2 focus-visible:ring-ink/30 disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary',
        )}
      >
        <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-surface shadow transition-transform data-[state=checked]:translate-x-[18px]" />
      </Switch.Root>
      <label htmlFor={id} className={cn('text-[13px]', disabled ? 'text-muted' : 'cursor-pointer')}>
        {label}
      </label>
    </div>
  );
}
