// "Open your shift": the cashier counts the drawer and types the opening cash in whole rupees.
// Failures show under the field.
import { useState, type FormEvent } from 'react';

import { errorMessage } from '../../data';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import type { SessionUser } from '../../kit/store/session_user';
import { useStepAction } from '../../kit/forms/use_step_action';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { Field, fieldErrorId } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';
import { useLookup } from '../../kit/translate/use_lookup';
import { parseWholeRupees } from '../../kit/format/money';
import { openShift } from '../shifts/open_shift';
import type { Shift } from '../shifts/shift_reads';

export interface OpenShiftScreenProps {
  user: SessionUser;
  onOpened(shift: Shift): void;
}

const FIELD_ID = 'opening-cash';

export function OpenShiftScreen({ user, onOpened }: OpenShiftScreenProps) {
  const t = useLookup();
  const [text, setText] = useState('');
  const [typingError, setTypingError] = useState<string | null>(null);
  const action = useStepAction();
  const error = typingError ?? (action.failure !== null ? errorMessage(action.failure, t) : null);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const openingCash = parseWholeRupees(text);
    if (Number.isNaN(openingCash)) {
      action.setFailure(null);
      setTypingError(t('shift.open.wholeRupees'));
      return;
    }
    setTypingError(null);
    void action.run(async () => {
      onOpened(await openShift(requireDomainContext(), user, { openingCash }));
    });
  };

  return (
    <div className="flex min-h-full items-center justify-center p-6">
      <Card className="w-full max-w-[400px]">
        <CardHeader>
          <CardTitle>{t('shift.open.title')}</CardTitle>
          <CardDescription>{t('shift.open.intro', { name: user.name })}</CardDescription>
        </CardHeader>
        <CardContent>
          <form onSubmit={submit} noValidate className="flex flex-col gap-4">
            <Field id={FIELD_ID} label={t('shift.open.cashLabel')} hint={t('shift.open.cashHint')} error={error}>
              <TextInput
                id={FIELD_ID}
                value={text}
                placeholder="0"
                autoComplete="off"
                aria-invalid={error !== null}
                aria-describedby={error !== null ? fieldErrorId(FIELD_ID) : undefined}
                onChange={(e) => {
                  setText(e.target.value);
                  setTypingError(null);
                  action.setFailure(null);
                }}
              />
            </Field>
            <Button type="submit" loading={action.busy}>
              {t('shift.open.submit')}
            </Button>
          </form>
        </CardContent>
      </Card>
    </div>
  );
}
