// The queue as the owner watches it: the count of each status, the last successful send, what
// holds sending back (a connection still being checked, sales that cannot be reported), the
// rejected rows the maker is fixing, the rows that need a check with FBR (where the owner may
// type the number FBR gave or send the row again) and the queued rows. The lists are read again
// whenever one of their counts moves.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { errorMessage, nativeCommands } from '../../data';
import { FormError } from '../../kit/forms/PageStates';
import { formatDateTime } from '../../kit/format/datetime';
import { useAppStore } from '../../kit/store/app_store';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge, type BadgeVariant } from '../../kit/ui/Badge';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { TextInput } from '../../kit/ui/TextInput';
import { useFiscalCounts, useFiscalSender } from '../fiscal_hooks';
import { isQueueOverdue, listFiscalSubmissions, type FiscalCounts, type FiscalSubmissionRow } from '../fiscal_queue';
import type { FiscalStatus } from '../fiscal_reads';

interface Lists {
  rejected: FiscalSubmissionRow[];
  needsCheck: FiscalSubmissionRow[];
  queued: FiscalSubmissionRow[];
  lastAccepted: FiscalSubmissionRow | null;
}

const CHIPS: readonly { status: FiscalStatus; key: string; variant: BadgeVariant }[] = [
  { status: 'queued', key: 'fiscal.status.queued', variant: 'neutral' },
  { status: 'sending', key: 'fiscal.status.sending', variant: 'neutral' },
  { status: 'accepted', key: 'fiscal.status.accepted', variant: 'neutral' },
  { status: 'rejected', key: 'fiscal.status.rejected', variant: 'danger' },
  { status: 'needs_check', key: 'fiscal.status.needsCheck', variant: 'warn' },
  { status: 'before_go_live', key: 'fiscal.status.beforeGoLive', variant: 'neutral' },
];

/** What the lists depend on: a change of any of these counts reads them again. */
function listsKey(counts: FiscalCounts | null): string {
  return counts === null ? '' : [counts.rejected, counts.needs_check, counts.queued, counts.accepted].join(':');
}

function useStatusLists(counts: FiscalCounts | null) {
  const ctx = useAppStore((s) => s.ctx);
  const [lists, setLists] = useState<Lists | null>(null);
  const [error, setError] = useState<unknown>(null);
  const latest = useRef(0);

  const reload = useCallback(() => {
    if (ctx === null) return;
    const ask = ++latest.current;
    Promise.all([
      listFiscalSubmissions(ctx, { status: 'rejected' }),
      listFiscalSubmissions(ctx, { status: 'needs_check' }),
      listFiscalSubmissions(ctx, { status: 'queued' }),
      listFiscalSubmissions(ctx, { status: 'accepted', limit: 1 }),
    ]).then(
      ([rejected, needsCheck, queued, accepted]) => {
        if (ask !== latest.current) return;
        setLists({ rejected, needsCheck, queued, lastAccepted: accepted[0] ?? null });
        setError(null);
      },
      (e: unknown) => {
        if (ask === latest.current) setError(e);
      },
    );
  }, [ctx]);

  const key = listsKey(counts);
  useEffect(reload, [reload, key]);
  useEffect(
    () => () => {
      latest.current += 1;
    },
    [],
  );
  return { lists, error, reload };
}

/**
 * One row action at a time across the card. A failure shows above the rows rather than on its
 * row, which the reload may have moved to another section.
 */
function useRowActions(onDone: () => void) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const [busyId, setBusyId] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const running = useRef(false);

  const run = async (row: FiscalSubmissionRow, action: string, command: (by: string) => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusyId(row.id);
    setFailure(null);
    try {
      const owner = await requestApproval({ action, details: { id: row.id } });
      try {
        await command(owner.id);
      } finally {
        // Whatever the answer, the row may have moved: show where it stands now.
        onDone();
      }
    } catch (e) {
      if (!isApprovalCancelled(e)) setFailure(errorMessage(e, t));
    } finally {
      running.current = false;
      setBusyId(null);
    }
  };

  return {
    busyId,
    failure,
    markAccepted(row: FiscalSubmissionRow, typed: string) {
      const number = typed.trim();
      if (number === '') return;
      void run(row, 'fiscal.mark_accepted', (by) => nativeCommands.fiscalMarkAccepted(row.id, number, by));
    },
    resend(row: FiscalSubmissionRow) {
      void run(row, 'fiscal.resend', (by) => nativeCommands.fiscalResend(row.id, by));
    },
  };
}

type RowActions = ReturnType<typeof useRowActions>;

export function StatusCard() {
  const t = useLookup();
  const { counts, refresh } = useFiscalCounts();
  const sender = useFiscalSender();
  const { lists, error, reload } = useStatusLists(counts);
  const actions = useRowActions(() => {
    reload();
    refresh();
  });
  const overdue = isQueueOverdue(counts, Date.now());
  const lastAt = lists?.lastAccepted?.answeredAt ?? null;

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('fiscal.status.title')}</CardTitle>
        <CardDescription>
          {t('fiscal.status.lastSuccess')}: {lastAt === null ? t('fiscal.status.never') : formatDateTime(lastAt)}
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-5">
        <ul className="flex flex-wrap gap-2" aria-label={t('fiscal.status.title')}>
          {CHIPS.map((chip) => (
            <li key={chip.status}>
              <Badge variant={chip.variant} data-status={chip.status}>
                {t(chip.key)}: <span className="tabular-nums">{counts?.[chip.status] ?? 0}</span>
              </Badge>
            </li>
          ))}
        </ul>
        {overdue ? <Warning text={t('fiscal.banner.queued')} /> : null}
        {sender?.checkingConnection ? <Warning text={t('fiscal.status.checkingConnection')} /> : null}
        {sender && sender.unreportable > 0 ? <Warning text={t('fiscal.status.unreportable', { count: sender.unreportable })} /> : null}
        {error !== null ? <FormError text={errorMessage(error, t)} /> : null}

        <Section title={t('fiscal.status.rejected')} status="rejected" rows={lists?.rejected ?? []}>
          {(row) => (
            <>
              <RowHead row={row} />
              {row.lastErrorMessage ? <p className="text-danger">{row.lastErrorMessage}</p> : null}
              <p className="text-muted">{t('fiscal.status.kelvoFixing')}</p>
            </>
          )}
        </Section>

        <Section
          title={t('fiscal.status.needsCheck')}
          status="needs_check"
          note={t('fiscal.status.kelvoResolves')}
          failure={actions.failure}
          rows={lists?.needsCheck ?? []}
        >
          {(row) => <NeedsCheckRow row={row} actions={actions} />}
        </Section>

        <Section title={t('fiscal.status.queued')} status="queued" rows={lists?.queued ?? []}>
          {(row) => <RowHead row={row} />}
        </Section>
      </CardContent>
    </Card>
  );
}

function Warning({ text }: { text: string }) {
  return (
    <p role="alert" className="rounded-lg border border-warn-ink/20 bg-warn-bg p-3 text-warn-ink">
      {text}
    </p>
  );
}

function Section({
  title,
  status,
  note,
  failure = null,
  rows,
  children,
}: {
  title: string;
  status: FiscalStatus;
  note?: string;
  failure?: string | null;
  rows: readonly FiscalSubmissionRow[];
  children(row: FiscalSubmissionRow): ReactNode;
}) {
  const t = useLookup();
  return (
    <section className="flex flex-col gap-2" data-section={status} aria-label={title}>
      <h4 className="font-semibold">{title}</h4>
      {note !== undefined ? <p className="text-muted">{note}</p> : null}
      <FormError text={failure} />
      {rows.length === 0 ? (
        <p className="text-muted">{t('fiscal.status.empty')}</p>
      ) : (
        <ul className="flex flex-col divide-y divide-line rounded-lg border border-line">
          {rows.map((row) => (
            <li key={row.id} className="flex flex-col gap-1 p-3" data-row={row.id}>
              {children(row)}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function RowHead({ row }: { row: FiscalSubmissionRow }) {
  return (
    <p className="flex flex-wrap justify-between gap-2">
      <span className="font-medium">{row.docNo || row.docId}</span>
      <span className="text-muted">{formatDateTime(row.createdAt)}</span>
    </p>
  );
}

function NeedsCheckRow({ row, actions }: { row: FiscalSubmissionRow; actions: RowActions }) {
  const t = useLookup();
  const [number, setNumber] = useState('');
  const busy = actions.busyId === row.id;
  const inputId = `fiscal-number-${row.id}`;
  return (
    <>
      <RowHead row={row} />
      <div className="flex flex-wrap items-end gap-2">
        <div className="flex min-w-48 flex-1 flex-col gap-1">
          <label htmlFor={inputId} className="text-[13px] text-muted">
            {t('fiscal.status.number')}
          </label>
          <TextInput id={inputId} value={number} onChange={(e) => setNumber(e.target.value)} />
        </div>
        <Button variant="secondary" size="sm" loading={busy} onClick={() => actions.markAccepted(row, number)}>
          {t('fiscal.status.fbrHasIt')}
        </Button>
        <Button variant="secondary" size="sm" loading={busy} onClick={() => actions.resend(row)}>
          {t('fiscal.status.sendAgain')}
        </Button>
      </div>
    </>
  );
}
