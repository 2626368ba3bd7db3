// The inline "New category" field of both category dialogs: Enter or "Add" adds it; a blank
// name, or the text of a refused add, shows under the field. `onAdd` does the adding.
import { useState } from 'react';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Field } from '../../kit/ui/Field';
import { TextInput } from '../../kit/ui/TextInput';

export interface NewCategoryRowProps {
  onAdd(name: string): Promise<void>;
  onCancel?(): void;
}

export function NewCategoryRow({ onAdd, onCancel }: NewCategoryRowProps) {
  const t = useLookup();
  const [name, setName] = useState('');
  const [error, setError] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);

  const add = async () => {
    if (busy) return;
    if (name.trim() === '') {
      setError(t('expenses.form.typeName'));
      return;
    }
    setBusy(true);
    setError(undefined);
    try {
      await onAdd(name.trim());
      setName('');
    } catch (failure) {
      setError(errorMessage(failure, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Field id="new-expense-category" label={t('expenses.form.newCategory')} error={error}>
      <div className="flex items-center gap-2">
        <TextInput
          id="new-expense-category"
          value={name}
          maxLength={40}
          aria-invalid={error !== undefined}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            void add();
          }}
        />
        {onCancel !== undefined ? (
          <Button variant="secondary" size="sm" onClick={onCancel}>
            {t('common.cancel')}
          </Button>
        ) : null}
        <Button size="sm" loading={busy} onClick={() => void add()}>
          {t('expenses.form.addButton')}
        </Button>
      </div>
    </Field>
  );
}
