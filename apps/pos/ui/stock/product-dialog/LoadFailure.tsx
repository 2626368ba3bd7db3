// A section that could not load: the failure's text and "Try again".
import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';

export function LoadFailure({ failure, onRetry }: { failure: unknown; onRetry(): void }) {
  const t = useLookup();
  return (
    <div className="flex items-center gap-3">
      <p role="alert" className="text-danger">
        {errorMessage(failure, t)}
      </p>
      <Button variant="secondary" size="sm" onClick={onRetry}>
        {t('common.retry')}
      </Button>
    </div>
  );
}
