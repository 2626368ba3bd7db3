// The title and subtitle at the top of a settings page.
import type { ReactNode } from 'react';

export function PageHeading({ title, subtitle }: { title: ReactNode; subtitle?: ReactNode }) {
  return (
    <header className="flex flex-col gap-1">
      <h2 className="text-[17px] font-semibold tracking-tight">{title}</h2>
      {subtitle != null ? <p className="text-muted">{subtitle}</p> : null}
    </header>
  );
}
