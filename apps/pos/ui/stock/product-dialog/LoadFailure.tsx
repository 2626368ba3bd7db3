// A section that could not load: the failure's text and "Try again".
import { errorMessage } from '../../data';
import { LoadFailed } from '../../kit/forms/PageStates';
import { useLookup } from '../../kit/translate/use_lookup';

export function LoadFailure({ failure, onRetry }: { failure: unknown; onRetry(): void }) {
  const t = useLookup();
  return <LoadFailed text={errorMessage(failure, t)} onRetry={onRetry} />;
}
