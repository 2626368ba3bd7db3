// A confirmation question with Cancel and the confirm button. Confirming runs the action once:
// a second press while it runs does nothing, the dialog cannot be closed meanwhile, a success
// closes it and a failure stays open with the error's text under the content.
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { errorMessage } from '../../data';
import { useLookup } from '../translate/use_lookup';
import { Button, type ButtonVariant } from './Button';
import { DialogActions, DialogPanel } from './Dialog';

export interface ConfirmDialogProps {
  title: ReactNode;
  description?: ReactNode;
  confirmLabel: ReactNode;
  variant?: ButtonVariant;
  children?: ReactNode;
  onConfirm(): unknown;
  onOpenChange(open: boolean): void;
  /** The dialog is open while rendered unless the caller keeps it mounted and passes false. */
  open?: boolean;
}

export function ConfirmDialog({
  title,
  description,
  confirmLabel,
  variant = 'primary',
  children,
  onConfirm,
  onOpenChange,
  open = true,
}: ConfirmDialogProps) {
  const t = useLookup();
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (open) setError(null);
  }, [open]);

  const requestOpenChange = (next: boolean) => {
    if (!running.current) onOpenChange(next);
  };

  const confirm = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    let done = false;
    try {
      await onConfirm();
      done = true;
    } catch (failure) {
      setError(errorMessage(failure, t));
    } finally {
      running.current = false;
      setBusy(false);
    }
    if (done) onOpenChange(false);
  };

  return (
    <DialogPanel open={open} onOpenChange={requestOpenChange} title={title} description={description}>
      {children}
      {error !== null ? (
        <p role="alert" className="text-[13px] text-danger">
          {error}
        </p>
      ) : null}
      <DialogActions>
        <Button variant="secondary" disabled={busy} onClick={() => requestOpenChange(false)}>
          {t('common.cancel')}
        </Button>
        <Button variant={variant} loading={busy} onClick={() => void confirm()}>
          {confirmLabel}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
