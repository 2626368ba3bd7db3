// A labelled text field of a form, its hint and error under it, the error pointed at by the input.
import type { InputHTMLAttributes, ReactNode } from 'react';

import { Field, fieldErrorId } from './Field';
import { TextInput } from './TextInput';

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value'> {
  id: string;
  label: string;
  value: string;
  onValue(value: string): void;
  error?: string;
  hint?: ReactNode;
}

export function TextField({ id, label, value, onValue, error, hint, ...input }: TextFieldProps) {
  return (
    <Field id={id} label={label} hint={hint} error={error}>
      <TextInput
        id={id}
        value={value}
        aria-invalid={error !== undefined}
        aria-describedby={error !== undefined ? fieldErrorId(id) : undefined}
        onChange={(e) => onValue(e.target.value)}
        {...input}
      />
    </Field>
  );
}
