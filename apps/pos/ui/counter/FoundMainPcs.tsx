// "Main PCs on this network": what the last network search found, each entry a button that puts
// its address into the form and checks it. The entry for the address typed shows pressed.
import { Button } from '../kit/ui/Button';
import { cn } from '../kit/ui/cn';
import { Spinner } from '../kit/ui/Spinner';
import { useLookup } from '../kit/translate/use_lookup';
import type { FoundMainPc } from './lan_answers';

export interface FoundMainPcsProps {
  /** Null while a search runs. */
  found: readonly FoundMainPc[] | null;
  /** The trimmed address input. */
  address: string;
  onSearch(): void;
  onPick(entry: FoundMainPc): void;
}

export function FoundMainPcs({ found, address, onSearch, onPick }: FoundMainPcsProps) {
  const t = useLookup();
  return (
    <section className="flex flex-col gap-2" aria-labelledby="pair-found-title">
      <div className="flex items-center justify-between gap-2">
        <h2 id="pair-found-title" className="font-medium">
          {t('counters.pair.found')}
        </h2>
        <Button variant="ghost" size="sm" disabled={found === null} onClick={onSearch}>
          {t('counters.pair.searchAgain')}
        </Button>
      </div>
      {found === null ? (
        <p role="status" className="flex items-center gap-2 text-muted">
          <Spinner />
          {t('counters.pair.searching')}
        </p>
      ) : found.length === 0 ? (
        <p className="text-muted">{t('counters.pair.noneFound')}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {found.map((entry) => (
            <li key={`${entry.storeId}|${entry.address}`}>
              <button
                type="button"
                aria-pressed={entry.address === address}
                aria-label={t('counters.pair.use', { name: entry.mainName || entry.storeName, address: entry.address })}
                onClick={() => onPick(entry)}
                className={cn(
                  'flex w-full items-center justify-between gap-3 rounded-md border border-line px-3 py-2 text-left outline-none transition-colors hover:bg-surface-2 focus-visible:ring-2 focus-visible:ring-ink/30',
                  entry.address === address && 'border-ink/40 bg-surface-2',
                )}
              >
                <span className="flex min-w-0 flex-col">
                  <span className="truncate font-medium">{entry.storeName}</span>
                  <span className="truncate text-muted">
                    {entry.mainName} · <span className="font-mono">{entry.address}</span>
                  </span>
                </span>
                <span className="shrink-0 text-xs text-muted">v{entry.version}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
