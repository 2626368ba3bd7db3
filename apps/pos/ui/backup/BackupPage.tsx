// Settings > Backup: the backups this PC keeps (on a counter, the main PC's), "Back up now", a
// second copy on a USB drive or another folder, and the way into the restore dialog. A counter
// lists and makes backups on the main PC but neither copies nor restores.
import { HardDrive } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands, shellCalls, type BackupEntry } from '../data';
import { PageHeading } from '../kit/forms/PageHeading';
import { formatDateTime } from '../kit/format/datetime';
import { requireDomainContext } from '../kit/store/require_domain_context';
import { useAppStore } from '../kit/store/app_store';
import { useLookup } from '../kit/translate/use_lookup';
import { Badge } from '../kit/ui/Badge';
import { Button } from '../kit/ui/Button';
import { DataTable, DataTableBody, DataTableCell, DataTableHead, DataTableHeaderCell, DataTableRow } from '../kit/ui/DataTable';
import { ManagedOnMainNote } from '../kit/ui/ManagedOnMainNote';
import { formatBackupSize } from './backup_size';
import { loadExternalCopyState, recordExternalCopy, type ExternalCopyState } from './external_copy';
import { RestoreBackupDialog } from './RestoreBackupDialog';

const NO_COPY: ExternalCopyState = { externalDir: null, lastExternalAt: null };

export function BackupPage() {
  const t = useLookup();
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const session = useAppStore((s) => s.session);
  const [backups, setBackups] = useState<BackupEntry[]>([]);
  const [copyState, setCopyState] = useState<ExternalCopyState>(NO_COPY);
  const [failure, setFailure] = useState<string | null>(null);
  const [backingUp, setBackingUp] = useState(false);
  const [copying, setCopying] = useState<string | null>(null);
  // undefined: closed; '' : open without a file.
  const [restorePath, setRestorePath] = useState<string | undefined>(undefined);

  const reload = useCallback(async () => {
    try {
      const [list, state] = await Promise.all([
        nativeCommands.listBackups(),
        onCounter ? Promise.resolve(NO_COPY) : loadExternalCopyState(requireDomainContext()),
      ]);
      setBackups(list);
      setCopyState(state);
      setFailure(null);
    } catch (e) {
      setBackups([]);
      setFailure(errorMessage(e, t));
    }
  }, [onCounter, t]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const backUpNow = async () => {
    setBackingUp(true);
    try {
      await nativeCommands.createBackup();
      toast.success(t('backup.done'));
      await reload();
    } catch (e) {
      toast.error(errorMessage(e, t));
    } finally {
      setBackingUp(false);
    }
  };

  const copy = async (entry: BackupEntry, ask: boolean) => {
    if (session === null) return;
    let dir = ask ? null : copyState.externalDir;
    if (dir === null) {
      dir = await shellCalls.chooseFolder(t('backup.chooseFolder'));
      if (dir === null) return;
    }
    setCopying(entry.name);
    try {
      await nativeCommands.copyBackup(entry.name, dir);
      await recordExternalCopy(requireDomainContext(), session, dir);
      toast.success(t('backup.copied', { dir }));
      await reload();
    } catch (e) {
      toast.error(errorMessage(e, t));
    } finally {
      setCopying(null);
    }
  };

  const latest = backups[0] ?? null;
  return (
    <div className="flex max-w-3xl flex-col gap-5">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <PageHeading title={t('backup.title')} subtitle={t('backup.subtitle')} />
        <div className="flex gap-2">
          {onCounter ? null : (
            <Button variant="secondary" onClick={() => setRestorePath('')}>
              {t('backup.restoreFromFile')}
            </Button>
          )}
          <Button onClick={() => void backUpNow()} loading={backingUp}>
            {t('backup.now')}
          </Button>
        </div>
      </div>

      {onCounter ? (
        <ManagedOnMainNote detail={t('counters.managed.backup')} />
      ) : (
        <section className="flex gap-3 rounded-xl border border-line bg-surface p-4">
          <HardDrive size={20} className="mt-0.5 shrink-0 text-muted" aria-hidden="true" />
          <div className="flex flex-1 flex-col gap-2">
            <h3 className="font-medium">{t('backup.external')}</h3>
            <p className="text-muted">
              {copyState.externalDir === null
                ? t('backup.externalNone')
                : t('backup.externalLast', {
                    dir: copyState.externalDir,
                    when: copyState.lastExternalAt === null ? '-' : formatDateTime(copyState.lastExternalAt),
                  })}
            </p>
            <div className="flex gap-2">
              {copyState.externalDir === null ? null : (
                <Button variant="secondary" size="sm" disabled={latest === null || copying !== null} onClick={() => latest && void copy(latest, true)}>
                  {t('backup.changeFolder')}
                </Button>
              )}
              <Button
                size="sm"
                disabled={latest === null || copying !== null}
                loading={latest !== null && copying === latest.name}
                onClick={() => latest && void copy(latest, false)}
              >
                {t('backup.copyLatest')}
              </Button>
            </div>
          </div>
        </section>
      )}

      {failure === null ? null : (
        <p role="alert" className="text-danger">
          {failure}
        </p>
      )}

      <DataTable>
        <DataTableHead>
          <DataTableRow>
            <DataTableHeaderCell>{t('backup.when')}</DataTableHeaderCell>
            <DataTableHeaderCell>{t('backup.type')}</DataTableHeaderCell>
            <DataTableHeaderCell className="text-right">{t('backup.size')}</DataTableHeaderCell>
            <DataTableHeaderCell />
          </DataTableRow>
        </DataTableHead>
        <DataTableBody>
          {backups.length === 0 ? (
            <DataTableRow>
              <DataTableCell colSpan={4} className="text-muted">
                {t('backup.none')}
              </DataTableCell>
            </DataTableRow>
          ) : (
            backups.map((entry) => (
              <DataTableRow key={entry.name}>
                <DataTableCell>{formatDateTime(entry.createdAt)}</DataTableCell>
                <DataTableCell>
                  <Badge variant={entry.kind === 'manual' ? 'ok' : 'neutral'}>{t(`backup.kinds.${entry.kind}`)}</Badge>
                </DataTableCell>
                <DataTableCell className="text-right tabular-nums">{formatBackupSize(entry.size)}</DataTableCell>
                <DataTableCell className="text-right">
                  {onCounter ? null : (
                    <div className="flex justify-end gap-2">
                      <Button
                        variant="ghost"
                        size="sm"
                        disabled={copying !== null}
                        loading={copying === entry.name}
                        onClick={() => void copy(entry, true)}
                      >
                        {t('backup.copyTo')}
                      </Button>
                      <Button variant="ghost" size="sm" onClick={() => setRestorePath(entry.path)}>
                        {t('backup.restore')}
                      </Button>
                    </div>
                  )}
                </DataTableCell>
              </DataTableRow>
            ))
          )}
        </DataTableBody>
      </DataTable>

      {restorePath === undefined ? null : (
        <RestoreBackupDialog
          initialPath={restorePath}
          onOpenChange={(open) => {
            if (!open) setRestorePath(undefined);
          }}
        />
      )}
    </div>
  );
}
