// What a settings page shows while its data loads, and when it cannot load.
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
