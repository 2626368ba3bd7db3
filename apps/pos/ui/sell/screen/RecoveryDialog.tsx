// The unfinished sale of an earlier run: it must be answered, discarded or recovered.
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';

export interface RecoveryDialogProps {
  lines: number;
  onDiscard(): void;
  onRecover(): void;
}

export function RecoveryDialog({ lines, onDiscard, onRecover }: RecoveryDialogProps) {
  const t = useLookup();
  return (
    <DialogPanel
      open
      onOpenChange={() => undefined}
      onEscapeKeyDown={(event) => event.preventDefault()}
      title={t('sell.recovery.title')}
      description={t('sell.recovery.text', { count: lines })}
    >
      <DialogActions>
        <Button variant="secondary" onClick={onDiscard}>
          {t('sell.recovery.discard')}
        </Button>
        <Button autoFocus onClick={onRecover}>
          {t('sell.recovery.recover')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
