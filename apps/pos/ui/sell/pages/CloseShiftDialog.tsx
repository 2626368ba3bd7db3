// The Close shift dialog: the shift's figures and the expected cash, the counted cash with how
// it stands against the expected, and optional notes. It cannot be dismissed while closing;
// success says "Shift closed" and hands back to the caller.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { formatDateTime } from '../../kit/format';
import { LoadingLine } from '../../kit/forms/PageStates';
import { useStepAction } from '../../kit/forms/use_step_action';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { Button } from '../../kit/ui/Button';
import { DialogActions, DialogPanel } from '../../kit/ui/Dialog';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { TextArea, TextInput } from '../../kit/ui/TextInput';
import { useLookup } from '../../kit/translate/use_lookup';
import { parseWholeRupees } from '../../kit/format/money';
import { closeShift } from '../shifts/close_shift';
import type { Shift } from '../shifts/shift_reads';
import { summarizeShift, type ShiftSummary } from '../shifts/shift_summary';
import { closeShiftLines, drawerDifferenceText } from './close_shift_lines';

export interface CloseShiftDialogProps {
  /** The shift to close; null keeps the dialog shut. */
  shift: Pick<Shift, 'id' | 'openedAt'> | null;
  onOpenChange(open: boolean): void;
  onClosed(summary: ShiftSummary): void;
}

export function CloseShiftDialog({ shift, onOpenChange, onClosed }: CloseShiftDialogProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  return (
    <DialogPanel
      open={shift !== null}
      onOpenChange={(open) => {
        if (!open && busy) return;
        onOpenChange(open);
      }}
      title={t('shift.close.title')}
      description={shift !== null ? t('shift.opened', { when: formatDateTime(shift.openedAt) }) : null}
    >
      {shift !== null ? <CloseShiftBody key={shift.id} shiftId={shift.id} onBusy={setBusy} onClosed={onClosed} /> : null}
    </DialogPanel>
  );
}

type Loaded = { kind: 'loading' } | { kind: 'failed'; error: unknown } | { kind: 'ready'; summary: ShiftSummary };

function useShiftSummary(shiftId: string): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ kind: 'loading' });
  useEffect(() => {
    let current = true;
    summarizeShift(requireDomainContext(), shiftId).then(
      (summary) => current && setLoaded({ kind: 'ready', summary }),
      (error: unknown) => current && setLoaded({ kind: 'failed', error }),
    );
    return () => {
      current = false;
    };
  }, [shiftId]);
  return loaded;
}

interface CloseShiftBodyProps {
  shiftId: string;
  onBusy(busy: boolean): void;
  onClosed(summary: ShiftSummary): void;
}

function CloseShiftBody({ shiftId, onBusy, onClosed }: CloseShiftBodyProps) {
  const t = useLookup();
  const loaded = useShiftSummary(shiftId);
  if (loaded.kind === 'loading') return <LoadingLine />;
  if (loaded.kind === 'failed') {
    return (
      <p role="alert" className="text-danger">
        {errorMessage(loaded.error, t)}
      </p>
    );
  }
  return <CloseShiftForm summary={loaded.summary} onBusy={onBusy} onClosed={onClosed} />;
}

const COUNTED_ID = 'counted-cash';

function CloseShiftForm({ summary, onBusy, onClosed }: { summary: ShiftSummary } & Omit<CloseShiftBodyProps, 'shiftId'>) {
  const t = useLookup();
  const [counted, setCounted] = useState('');
  const [notes, setNotes] = useState('');
  const [countError, setCountError] = useState<string | null>(null);
  const action = useStepAction();
  useEffect(() => onBusy(action.busy), [action.busy, onBusy]);
  // A form that goes away mid-close (the dialog closes on success) must not leave it undismissable.
  useEffect(() => () => onBusy(false), [onBusy]);

  const countedCash = counted.trim() === '' ? Number.NaN : parseWholeRupees(counted);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (Number.isNaN(countedCash)) {
      setCountError(t('shift.close.countRequired'));
      return;
    }
    setCountError(null);
    void action.run(async () => {
      const { ctx, user } = requireSignedIn();
      const closed = await closeShift(ctx, user, summary.shift.id, { countedCash, notes });
      toast.success(t('shift.close.closed'));
      onClosed(closed);
    });
  };

  return (
    <form onSubmit={submit} noValidate className="flex flex-col gap-4">
      <dl className="flex flex-col gap-1.5">
        {closeShiftLines(summary, t).map((line, i, all) => (
          <div key={i} className={i === all.length - 1 ? 'flex justify-between border-t border-line pt-1.5 font-semibold' : 'flex justify-between'}>
            <dt className={i === all.length - 1 ? undefined : 'text-muted'}>{line.label}</dt>
            <dd className="tabular-nums">{line.value}</dd>
          </div>
        ))}
      </dl>
      <Field
        id={COUNTED_ID}
        label={t('shift.close.countedLabel')}
        hint={Number.isNaN(countedCash) ? undefined : drawerDifferenceText(countedCash, summary.expectedCash, t)}
        error={countError}
      >
        <TextInput
          id={COUNTED_ID}
          value={counted}
          placeholder="0"
          autoComplete="off"
          autoFocus
          aria-invalid={countError !== null}
          aria-describedby={countError !== null ? fieldErrorId(COUNTED_ID) : undefined}
          onChange={(e) => {
            setCounted(e.target.value);
            setCountError(null);
          }}
        />
      </Field>
      <Field id="shift-notes" label={t('shift.close.notes')}>
        <TextArea id="shift-notes" value={notes} maxLength={200} onChange={(e) => setNotes(e.target.value)} />
      </Field>
      {action.failure !== null ? (
        <p role="alert" className="text-danger">
          {errorMessage(action.failure, t)}
        </p>
      ) : null}
      <DialogActions>
        <Button type="submit" loading={action.busy}>
          {t('shift.close.title')}
        </Button>
      </DialogActions>
    </form>
  );
}
