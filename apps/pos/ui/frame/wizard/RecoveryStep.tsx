// "/setup/recovery": the owner's recovery code. Each new code replaces the store's earlier one,
// so a code is made on its own only while the store is at this step; a later visit offers
// "Make a new code", which puts the store back at this step so the new code is confirmed too.
import { useCallback, useEffect, useRef, useState } from 'react';

import { errorMessage, nativeCommands } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { Button } from '../../kit/ui/Button';
import { CheckboxField } from '../../kit/ui/CheckboxField';
import { Field } from '../../kit/ui/Field';
import { Spinner } from '../../kit/ui/Spinner';
import { TextInput } from '../../kit/ui/TextInput';
import { SetupStepPage } from '../../kit/forms/SetupStepPage';
import { useStepAction } from '../../kit/forms/use_step_action';
import type { SetupPosition } from '../../setup';
import { requestRecoveryCode, saveSetupStep } from '../../setup/lazy';
import { checkCodeEnding, codeGroups, ENDING_LENGTH } from './recovery_confirm';
import { useSetupNavigate } from './use_setup_navigate';

export interface RecoveryStepProps {
  /** Where the store stood when the step was shown. */
  position: SetupPosition;
}

export function RecoveryStep({ position }: RecoveryStepProps) {
  const t = useLookup();
  const navigate = useSetupNavigate();
  const [atStep, setAtStep] = useState(position === 'recovery');
  const [code, setCode] = useState<string | null>(null);
  const [codeFailure, setCodeFailure] = useState<unknown>(null);
  const [escrow, setEscrow] = useState(false);
  const [written, setWritten] = useState(false);
  const [ending, setEnding] = useState('');
  const action = useStepAction();
  // Only the answer to the newest request is shown: an earlier one may arrive later.
  const latest = useRef(0);
  const mounted = useRef(true);

  const issue = useCallback(() => {
    const request = ++latest.current;
    setCode(null);
    setCodeFailure(null);
    setWritten(false);
    setEnding('');
    requestRecoveryCode().then(
      (issued) => {
        if (mounted.current && request === latest.current) setCode(issued);
      },
      (failure: unknown) => {
        if (mounted.current && request === latest.current) setCodeFailure(failure);
      },
    );
  }, []);

  useEffect(() => {
    mounted.current = true;
    if (atStep) issue();
    return () => {
      mounted.current = false;
    };
  }, [atStep, issue]);

  // The safety-net notice belongs to every showing of the step, a later visit's too.
  useEffect(() => {
    let gone = false;
    nativeCommands.escrowStatus().then(
      (status) => {
        if (!gone) setEscrow(status.configured === true);
      },
      // The notice is only a hint; without an answer it stays hidden.
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  const makeNewCode = () =>
    action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'recovery');
      setAtStep(true);
    });

  const check = code === null ? 'incomplete' : checkCodeEnding(code, ending);
  const canContinue = code !== null && written && check === 'match';

  const confirm = () =>
    action.run(async () => {
      const { ctx } = requireSignedIn();
      await saveSetupStep(ctx, 'store');
      navigate('/setup/store');
    });

  return (
    <SetupStepPage
      title={t('setup.recovery.title')}
      subtitle={t('setup.recovery.subtitle')}
      error={action.failure !== null ? errorMessage(action.failure, t) : null}
      buttons={
        atStep ? (
          <Button disabled={!canContinue} loading={action.busy} onClick={() => void confirm()}>
            {t('common.continue')}
          </Button>
        ) : (
          <>
            <Button variant="secondary" loading={action.busy} onClick={() => void makeNewCode()}>
              {t('setup.recovery.newCode')}
            </Button>
            <Button disabled={action.busy} onClick={() => navigate('/setup/store')}>
              {t('common.continue')}
            </Button>
          </>
        )
      }
    >
      {escrow ? <p className="rounded-lg border border-line bg-surface-2 p-3 text-muted">{t('setup.recovery.escrowNotice')}</p> : null}
      {!atStep ? null : codeFailure !== null ? (
        <p role="alert" className="text-danger">
          {errorMessage(codeFailure, t)}
        </p>
      ) : code === null ? (
        <Spinner className="text-muted" />
      ) : (
        <>
          <div className="grid max-w-[420px] grid-cols-3 gap-2" data-testid="recovery-code">
            {codeGroups(code).map((group, i) => (
              <span
                key={i}
                className="rounded-md border border-line-strong bg-surface px-3 py-2 text-center font-mono text-base tracking-widest"
              >
                {group}
              </span>
            ))}
          </div>
          <CheckboxField checked={written} onCheckedChange={setWritten} label={t('setup.recovery.confirmWritten')} />
          <Field
            id="recovery-ending"
            label={t('setup.recovery.confirmLast')}
            error={check === 'mismatch' ? t('setup.recovery.mismatch') : undefined}
            className="max-w-[260px]"
          >
            <TextInput
              id="recovery-ending"
              uppercase
              autoComplete="off"
              maxLength={ENDING_LENGTH}
              className="font-mono"
              value={ending}
              aria-invalid={check === 'mismatch' || undefined}
              onChange={(e) => setEnding(e.target.value)}
            />
          </Field>
        </>
      )}
    </SetupStepPage>
  );
}
