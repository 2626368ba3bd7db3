// What a route shows while its screen's script loads: a spinner on the page background.
import { Spinner } from '../../kit/ui/Spinner';

export function PendingView() {
  return (
    <div className="flex min-h-[240px] w-full flex-1 items-center justify-center bg-bg text-muted">
      <Spinner />
    </div>
  );
}
