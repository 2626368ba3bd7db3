// For a counter whose main PC got a new address: a quiet button that opens a small form, which
// points the link at the address typed. The link still connects only to the main PC it was
// paired with, so nothing here needs confirming; the blocked screen's poll leaves the screen
// once the link is up.
import { useEffect, useRef, useState, type FormEvent } from 'react';

import { errorMessage, nativeCommands } from '../data';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../kit/ui/Card';
import { Field, fieldErrorId } from '../kit/ui/Field';
import { TextInput } from '../kit/ui/TextInput';
import { ADDRESS_INVALID_KEY, readMainAddress } from './main_address';

const ADDRESS_ID = 'moved-main-address';

export function MovedMainForm() {
  const t = useLookup();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [error, setError] = useState<string | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);

  if (!open) {
    return (
      <Button variant="ghost" className="self-center" onClick={() => setOpen(true)}>
        {t('counters.blocked.moved')}
      </Button>
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const address = readMainAddress(text);
    if (address === null) {
      setError(t(ADDRESS_INVALID_KEY));
      input.current?.focus();
      return;
    }
    setBusy(true);
    setError(undefined);
    try {
      await nativeCommands.lanMoveMain(address);
    } catch (failure) {
      setError(errorMessage(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('counters.blocked.moved')}</CardTitle>
        <CardDescription>{t('counters.blocked.movedDetail')}</CardDescription>
      </CardHeader>
      <CardContent>
        <form noValidate className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
          <Field id={ADDRESS_ID} label={t('counters.blocked.newAddress')} error={error}>
            <TextInput
              ref={input}
              id={ADDRESS_ID}
              value={text}
              onChange={(event) => setText(event.target.value)}
              aria-invalid={error !== undefined}
              aria-describedby={error !== undefined ? fieldErrorId(ADDRESS_ID) : undefined}
              placeholder="192.168.1.10"
              className="font-mono"
              autoComplete="off"
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
            />
          </Field>
          <Button type="submit" className="self-end" loading={busy}>
            {t('counters.blocked.useAddress')}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}
