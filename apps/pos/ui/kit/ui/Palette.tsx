// The command palette's parts: its dialog, search field, result list, empty state, groups and
// items. What it lists and does is the shell's.
import { Command } from 'cmdk';
import { Search } from 'lucide-react';
import type { ComponentProps, ReactNode } from 'react';

import { cn } from './cn';

export function PaletteDialog({
  open,
  onOpenChange,
  label,
  children,
  shouldFilter = false,
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  label: string;
  children: ReactNode;
  shouldFilter?: boolean;
}) {
  return (
    <Command.Dialog
      open={open}
      onOpenChange={onOpenChange}
      label={label}
      shouldFilter={shouldFilter}
      loop
      overlayClassName="fixed inset-0 z-50 bg-black/40 backdrop-blur-[2px]"
      contentClassName="fixed top-[16vh] left-1/2 z-50 w-[92vw] max-w-[580px] -translate-x-1/2 overflow-hidden rounded-xl border border-line bg-surface text-ink shadow-2xl outline-none"
    >
      {children}
    </Command.Dialog>
  );
}

export function PaletteInput({ className, ...props }: ComponentProps<typeof Command.Input>) {
  return (
    <div className="flex items-center gap-2 border-b border-line px-3">
      <Search size={16} aria-hidden="true" className="shrink-0 text-muted" />
      <Command.Input className={cn('h-11 w-full bg-transparent text-sm outline-none placeholder:text-faint', className)} {...props} />
    </div>
  );
}

export function PaletteList({ className, ...props }: ComponentProps<typeof Command.List>) {
  return <Command.List className={cn('max-h-[380px] overflow-y-auto p-1.5', className)} {...props} />;
}

export function PaletteEmpty({ className, ...props }: ComponentProps<typeof Command.Empty>) {
  return <Command.Empty className={cn('px-3 py-6 text-center text-muted', className)} {...props} />;
}

export function PaletteGroup({ className, ...props }: ComponentProps<typeof Command.Group>) {
  return (
    <Command.Group
      className={cn(
        '[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-faint',
        className,
      )}
      {...props}
    />
  );
}

export function PaletteItem({ className, ...props }: ComponentProps<typeof Command.Item>) {
  return (
    <Command.Item
      className={cn(
        'flex h-9 cursor-pointer items-center gap-2.5 rounded-md px-2 text-[13px] outline-none data-[disabled=true]:pointer-events-none data-[disabled=true]:opacity-50 data-[selected=true]:bg-surface-2',
        className,
      )}
      {...props}
    />
  );
}
