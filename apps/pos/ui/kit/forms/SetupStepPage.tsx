// The common body of a wizard step: its title and subtitle, its content, the error of its last
// action, and its buttons.
import type { ReactNode } from 'react';

import { cn } from '../ui/cn';

export interface SetupStepPageProps {
  title: string;
  subtitle?: string;
  children?: ReactNode;
  /** The failure text of the step's last action, shown above the buttons. */
  error?: string | null;
  buttons?: ReactNode;
  className?: string;
}

export function SetupStepPage({ title, subtitle, children, error, buttons, className }: SetupStepPageProps) {
  return (
    <section className={cn('flex flex-col gap-5', className)}>
      <header className="flex flex-col gap-1">
        <h1 className="text-xl font-semibold tracking-tight">{title}</h1>
        {subtitle ? <p className="text-muted">{subtitle}</p> : null}
      </header>
      {children}
      {error ? (
        <p role="alert" className="text-danger">
          {error}
        </p>
      ) : null}
      {buttons ? <div className="flex flex-wrap items-center justify-end gap-2">{buttons}</div> : null}
    </section>
  );
}
