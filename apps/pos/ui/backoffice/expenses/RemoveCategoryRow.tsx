// The inline question before a category is removed, with "Cancel" and "Remove category".
import { useState } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';

export interface RemoveCategoryRowProps {
  name: string;
  onRemove(): Promise<void>;
  onCancel(): void;
}

export function RemoveCategoryRow({ name, onRemove, onCancel }: RemoveCategoryRowProps) {
  const t = useLookup();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      await onRemove();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="group" className="flex flex-col gap-2 rounded-md border border-line bg-surface-2 p-3">
      <p>{t('expenses.form.removeAsk', { name })}</p>
      <div className="flex justify-end gap-2">
        <Button variant="secondary" size="sm" disabled={busy} onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        <Button variant="danger" size="sm" loading={busy} onClick={() => void remove()}>
          {t('expenses.form.removeCategory')}
        </Button>
      </div>
    </div>
  );
}
