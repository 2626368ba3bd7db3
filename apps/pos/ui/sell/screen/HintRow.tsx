// The keys of the selling screen, each with its word, under the cart. It never changes, so the
// screen's every other change leaves it as it is drawn.
import { memo } from 'react';

import { useLookup } from '../../kit/translate/use_lookup';
import { Kbd } from '../../kit/ui/Kbd';

export const HintRow = memo(function HintRow() {
  const t = useLookup();
  const hints: [string[], string][] = [
    [['/'], t('sell.hints.search')],
    [['F2'], t('sell.hints.customer')],
    [['F4'], t('sell.hints.discount')],
    [['F8'], t('sell.hints.hold')],
    [['Del'], t('sell.hints.removeLine')],
    [['+', '−'], t('sell.hints.quantity')],
    [['F9'], t('sell.hints.complete')],
  ];
  return (
    <p className="flex flex-wrap gap-x-4 gap-y-1 border-t border-line px-5 py-2 text-xs text-muted">
      {hints.map(([keys, word]) => (
        <span key={word} className="inline-flex items-center gap-1">
          {keys.map((key) => (
            <Kbd key={key}>{key}</Kbd>
          ))}
          {word}
        </span>
      ))}
    </p>
  );
});
