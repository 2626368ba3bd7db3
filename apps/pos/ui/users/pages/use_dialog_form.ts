// The state of a small dialog form: its values, the failure texts placed on its fields or
// under it, and one save at a time.
import { useCallback, useRef, useState } from 'react';

import { placeFailure } from '../../kit/forms/form_failure';
import { useLookup } from '../../kit/translate/use_lookup';

export interface DialogForm<V extends Record<string, string>> {
  values: V;
  setValue(key: keyof V & string, value: string): void;
  fieldErrors: Record<string, string>;
  formError: string | null;
  saving: boolean;
  /** Runs the save; its failure lands on the form's fields, the rest under the form. */
  submit(save: () => Promise<void>): Promise<void>;
}

export function useDialogForm<V extends Record<string, string>>(initial: V, fields: readonly string[]): DialogForm<V> {
  const t = useLookup();
  const [values, setValues] = useState(initial);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const running = useRef(false);

  const setValue = useCallback((key: keyof V & string, value: string) => {
    setValues((v) => ({ ...v, [key]: value }));
    setFieldErrors(({ [key]: _, ...rest }) => rest);
  }, []);

  const submit = useCallback(
    async (save: () => Promise<void>) => {
      if (running.current) return;
      running.current = true;
      setSaving(true);
      setFormError(null);
      setFieldErrors({});
      try {
        await save();
      } catch (error) {
        const placed = placeFailure(error, fields, t);
        setFieldErrors(placed.fieldErrors);
        setFormError(placed.formError);
      } finally {
        running.current = false;
        setSaving(false);
      }
    },
    [fields, t],
  );

  return { values, setValue, fieldErrors, formError, saving, submit };
}
