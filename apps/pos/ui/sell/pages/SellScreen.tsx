// "/app/sell": the shift gate, and behind it the place of the selling screen, whose top bar
// carries the "Close shift" button. The router loads this file on first use.
import { ShiftGate } from './ShiftGate';

export function SellScreen() {
  return (
    <ShiftGate>
      {(_shift, closeShiftButton) => (
        <div className="flex min-h-full flex-col" data-testid="sell-screen">
          {closeShiftButton !== null ? (
            <div className="flex items-center justify-end gap-2 border-b border-line bg-surface px-5 py-3">{closeShiftButton}</div>
          ) : null}
        </div>
      )}
    </ShiftGate>
  );
}
