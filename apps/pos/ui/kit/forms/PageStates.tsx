// What a page shows while its data loads, and when it cannot load.
import { Button } from '../ui/Button';
import { Spinner } from '../ui/Spinner';
import { useLookup } from '../translate/use_lookup';

export function LoadingLine() {
  const t = useLookup();
  return (
    <p className="flex items-center gap-2 text-muted" role="status">
      <Spinner />
      {t('common.loading')}
    </p>
  );
}

export function FormError({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="alert" className="text-danger">
      {text}
    </p>
  );
}

/** A load that failed: its text and "Try again". */
export function LoadFailed({ text, onRetry }: { text: string; onRetry(): void }) {
  const t = useLookup();
  return (
    <div className="flex items-center gap-3">
      <FormError text={text} />
      <Button variant="secondary" size="sm" onClick={onRetry}>
        {t('common.retry')}
      </Button>
    </div>
  );
}
