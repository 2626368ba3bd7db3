// The restore dialog: a backup file (chosen here or handed in by the backup list), the owner's
// recovery code or a maker's release when the file comes from another computer, the owner's
// approval, then the restore. A finished restore shows a result that only "Restart the app"
// closes: the data under the page has changed, so the page starts again from "/".
import { useEffect, useRef, useState } from 'react';

import { errorMessage, nativeCommands, shellCalls, type RestoreResult } from '../data';
import { isApprovalCancelled } from '../auth';
import { formatDateTime } from '../kit/format/datetime';
import { useAppStore } from '../kit/store/app_store';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { DialogActions, DialogPanel } from '../kit/ui/Dialog';
import { Field } from '../kit/ui/Field';
import { TextInput } from '../kit/ui/TextInput';
import { RestoredDialog } from './RestoredDialog';
import { useRestoreApproval } from './restore_approval';

export interface RestoreBackupDialogProps {
  initialPath?: string;
  onOpenChange(open: boolean): void;
  requireOwnerApproval?: boolean;
}

/** What the restore sends, from what the dialog holds. */
export function restoreArguments(state: {
  path: string;
  codeShown: boolean;
  code: string;
  release: string;
  approvalId: string | null;
  userId: string | null;
}): [string, string | null, string | null, string | null, string | null] {
  const release = state.release.trim();
  const code = state.codeShown && release === '' ? state.code : null;
  return [state.path, code, release === '' ? null : release, state.approvalId, state.userId];
}

export function RestoreBackupDialog({ initialPath = '', onOpenChange, requireOwnerApproval = true }: RestoreBackupDialogProps) {
  const t = useLookup();
  const approve = useRestoreApproval(requireOwnerApproval);
  const userId = useAppStore((s) => s.session?.id ?? null);
  const [path, setPath] = useState(initialPath);
  const [codeShown, setCodeShown] = useState(false);
  const [code, setCode] = useState('');
  const [requestText, setRequestText] = useState<string | null>(null);
  const [release, setRelease] = useState('');
  const [copied, setCopied] = useState(false);
  const [requesting, setRequesting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [result, setResult] = useState<RestoreResult | null>(null);
  const codeRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (codeShown) codeRef.current?.focus();
  }, [codeShown]);

  const browse = async () => {
    const chosen = await shellCalls.openFile(t('backup.restoreTitle'), [{ name: t('backup.fileType'), extensions: ['qivbak'] }]);
    if (chosen === null) return;
    setPath(chosen);
    setCodeShown(false);
    setRequestText(null);
    setRelease('');
    setError(null);
  };

  const getRequest = async () => {
    setRequesting(true);
    setError(null);
    try {
      setRequestText(await nativeCommands.escrowRequest(path));
    } catch (e) {
      setError(errorMessage(e, t));
    } finally {
      setRequesting(false);
    }
  };

  const copyRequest = async () => {
    try {
      await navigator.clipboard.writeText(requestText ?? '');
      setCopied(true);
    } catch {
      setCopied(false);
    }
  };

  const restore = async () => {
    setError(null);
    setRestoring(true);
    try {
      const approvalId = await approve({ source: 'file', file: path });
      const args = restoreArguments({ path, codeShown, code, release, approvalId, userId });
      setResult(await nativeCommands.restoreBackup(...args));
    } catch (e) {
      if (isApprovalCancelled(e)) return;
      if ((e as { code?: unknown }).code === 'RECOVERY_CODE_REQUIRED') {
        setCodeShown(true);
        setError(t('backup.needsCode'));
      } else {
        setError(errorMessage(e, t));
      }
    } finally {
      setRestoring(false);
    }
  };

  if (result !== null) {
    return (
      <RestoredDialog
        title={t('backup.restoredTitle')}
        description={t('backup.restoredDescription', { when: formatDateTime(result.backupCreatedAt) })}
        auditWritten={result.auditWritten}
      />
    );
  }

  const blank = code.trim() === '' && release.trim() === '';
  return (
    <DialogPanel
      open
      onOpenChange={(open) => {
        if (!restoring) onOpenChange(open);
      }}
      title={t('backup.restoreTitle')}
      description={t('backup.restoreDescription')}
    >
      <Field id="restore-file" label={t('backup.file')}>
        <div className="flex gap-2">
          <TextInput id="restore-file" readOnly value={path} placeholder={t('backup.chooseFile')} />
          <Button variant="secondary" onClick={() => void browse()} disabled={restoring}>
            {t('backup.browse')}
          </Button>
        </div>
      </Field>
      {codeShown ? (
        <>
          <Field id="restore-code" label={t('backup.recoveryCode')} hint={t('backup.recoveryCodeHint')}>
            <TextInput
              id="restore-code"
              ref={codeRef}
              className="font-mono uppercase"
              value={code}
              onChange={(e) => setCode(e.target.value)}
              autoComplete="off"
              spellCheck={false}
            />
          </Field>
          <section className="flex flex-col gap-2">
            <h3 className="font-medium">{t('backup.escrowOr')}</h3>
            <p className="text-muted">{t('backup.escrowExplain')}</p>
            {requestText === null ? (
              <Button variant="secondary" onClick={() => void getRequest()} disabled={path === '' || requesting} loading={requesting}>
                {t('backup.escrowGetRequest')}
              </Button>
            ) : (
              <>
                <Field id="restore-request" label={t('backup.escrowRequestLabel')}>
                  <div className="flex gap-2">
                    <TextInput id="restore-request" readOnly value={requestText} className="font-mono" onFocus={(e) => e.currentTarget.select()} />
                    <Button variant="secondary" onClick={() => void copyRequest()}>
                      {copied ? t('backup.escrowCopied') : t('backup.escrowCopy')}
                    </Button>
                  </div>
                </Field>
                <Field id="restore-release" label={t('backup.escrowReleaseLabel')} hint={t('backup.escrowReleaseHint')}>
                  <TextInput
                    id="restore-release"
                    className="font-mono"
                    value={release}
                    onChange={(e) => setRelease(e.target.value)}
                    autoComplete="off"
                    spellCheck={false}
                  />
                </Field>
              </>
            )}
          </section>
        </>
      ) : null}
      {error === null ? null : (
        <p role="alert" className="text-danger">
          {error}
        </p>
      )}
      <p className="text-warn-ink">{t('backup.restoreWarning')}</p>
      <DialogActions>
        <Button variant="secondary" onClick={() => onOpenChange(false)} disabled={restoring}>
          {t('common.cancel')}
        </Button>
        <Button variant="danger" onClick={() => void restore()} disabled={path === '' || (codeShown && blank)} loading={restoring}>
          {t('backup.restore')}
        </Button>
      </DialogActions>
    </DialogPanel>
  );
}
