// A modal dialog on a dimmed, slightly blurred backdrop, with its title, a description (a
// hidden copy of the title when none is given, so assistive tools always have one), a close
// button and a right-aligned actions row.
import { Dialog, VisuallyHidden } from 'radix-ui';
import { X } from 'lucide-react';
import type { HTMLAttributes, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { Button } from './Button';
import { cn } from './cn';

export interface DialogPanelProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** Widens or narrows the panel (440 px at most by default). */
  className?: string;
  /** Sees Escape before the dialog closes; preventDefault keeps it open (e.g. to close a list first). */
  onEscapeKeyDown?(event: KeyboardEvent): void;
}

export function DialogPanel({ open, onOpenChange, title, description, children, className, onEscapeKeyDown }: DialogPanelProps) {
  const { t } = useTranslation();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40 backdrop-blur-[2px]" />
        <Dialog.Content
          onEscapeKeyDown={onEscapeKeyDown}
          className={cn(
            'fixed top-1/2 left-1/2 z-50 flex max-h-[calc(100vh-32px)] w-[calc(100vw-32px)] max-w-[440px] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-xl border border-line bg-surface p-5 text-ink shadow-xl outline-none',
            className,
          )}
        >
          <div className="flex flex-col gap-1 pr-8">
            <Dialog.Title className="text-[15px] font-semibold tracking-tight">{title}</Dialog.Title>
            {description != null ? (
              <Dialog.Description className="text-muted">{description}</Dialog.Description>
            ) : (
              <VisuallyHidden.Root asChild>
                <Dialog.Description>{title}</Dialog.Description>
              </VisuallyHidden.Root>
            )}
          </div>
          {children}
          <Dialog.Close
            aria-label={t('common.close')}
            className="absolute top-3.5 right-3.5 flex size-7 items-center justify-center rounded-md text-muted outline-none hover:bg-surface-2 hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30"
          >
            <X size={16} />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function DialogActions({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex items-center justify-end gap-2 pt-1', className)} {...props} />;
}

/** Cancel and Save at the foot of a dialog's form: Save submits the form and shows it busy. */
export function SaveCancelActions({ onCancel, saving }: { onCancel(): void; saving: boolean }) {
  const { t } = useTranslation();
  return (
    <DialogActions>
      <Button variant="secondary" onClick={onCancel}>
        {t('common.cancel')}
      </Button>
      <Button type="submit" loading={saving}>
        {t('common.save')}
      </Button>
    </DialogActions>
  );
}
