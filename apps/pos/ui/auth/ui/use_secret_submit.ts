// The submit of a PIN or password form (sign-in, unlock, owner approval): one attempt at a
// time — a second submit while one runs is ignored —, the error's text on failure with the
// PIN box cleared for the next try.
import { useRef, useState } from 'react';

export function useSecretSubmit(attempt: (secret: string) => Promise<void>, describe: (failure: unknown) => string) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const submit = async (secret: string) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await attempt(secret);
    } catch (failure) {
      setError(describe(failure));
      setPin('');
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return { pin, setPin, error, setError, busy, running, submit };
}
