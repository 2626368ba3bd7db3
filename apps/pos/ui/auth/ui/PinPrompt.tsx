// The four-digit PIN box with its error line under it, as sign-in, the lock screen and owner
// approval ask for it. The fourth digit submits; the error is announced to screen readers.
import { useEffect, useRef } from 'react';

import { PinInput } from '../../kit/ui/PinInput';

export interface PinPromptProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  onSubmit: (value: string) => void;
  busy: boolean;
  error: string | null;
}

export function PinPrompt({ label, value, onChange, onSubmit, busy, error }: PinPromptProps) {
  // The box is disabled while a try runs, which takes the focus away; give it back afterwards
  // so that the next try can be typed at once.
  const input = useRef<HTMLInputElement>(null);
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) input.current?.focus();
    wasBusy.current = busy;
  }, [busy]);
  return (
    <>
      <PinInput
        ref={input}
        label={label}
        value={value}
        onChange={onChange}
        onComplete={onSubmit}
        autoFocus
        disabled={busy}
        invalid={error !== null}
      />
      {error !== null ? (
        <p role="alert" className="text-xs text-danger">
          {error}
        </p>
      ) : null}
    </>
  );
}
