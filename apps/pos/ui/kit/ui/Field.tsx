// A form field: label (with an optional InfoTip), the control, a muted hint and the error line.
// The error line's id is the control's id + "-error", so controls can point at it.
import type { ReactNode } from 'react';

import { cn } from './cn';
import { InfoTip } from './InfoTip';

export interface FieldProps {
  /** The id of the control inside. */
  id: string;
  label?: ReactNode;
  info?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
}

export function fieldErrorId(controlId: string): string {
  return `${controlId}-error`;
}

export function Field({ id, label, info, hint, error, children, className }: FieldProps) {
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      {label != null ? (
        <div className="flex items-center gap-1.5">
          <label htmlFor={id} className="font-medium">
            {label}
          </label>
          {info != null ? <InfoTip>{info}</InfoTip> : null}
        </div>
      ) : null}
      {children}
      {hint != null ? <p className="text-xs text-muted">{hint}</p> : null}
      {error ? (
        <p id={fieldErrorId(id)} role="alert" className="text-xs text-danger">
          {error}
        </p>
      ) : null}
    </div>
  );
}
