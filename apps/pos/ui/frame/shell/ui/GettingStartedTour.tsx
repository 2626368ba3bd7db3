// The getting-started tour after the first set-up: three steps, each ringing its sidebar entry
// with a card beside it. "Skip tour" and "Start selling" end it for good.
import { useEffect, useState } from 'react';

import { useLookup } from '../../../kit/translate/use_lookup';
import { appStore } from '../../../kit/store/app_store';
import { Button } from '../../../kit/ui/Button';
import { tourAnchor, TOUR_STEPS } from '../nav';
import { placeTourCard, TOUR_CARD_WIDTH_PX } from './tour_placement';

interface Ring {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** The anchor's box on screen, or null when the entry is not shown. */
function findAnchor(step: string): Ring | null {
  const el = document.querySelector(`[data-tour-anchor="${tourAnchor(step)}"]`);
  if (el === null) return null;
  const box = el.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return null;
  return { top: box.top, left: box.left, width: box.width, height: box.height };
}

/** Follows the anchor through window resizes and sidebar changes. */
function useAnchor(step: string): Ring | null {
  const [ring, setRing] = useState<Ring | null>(null);
  useEffect(() => {
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setRing(findAnchor(step)));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
    };
  }, [step]);
  return ring;
}

export function GettingStartedTour() {
  const t = useLookup();
  const [index, setIndex] = useState(0);
  const step = TOUR_STEPS[index];
  const ring = useAnchor(step);
  const last = index === TOUR_STEPS.length - 1;
  const placement = placeTourCard(ring === null ? null : { top: ring.top, right: ring.left + ring.width });
  const end = () => appStore.getState().endTour();

  return (
    <>
      {ring !== null ? (
        <div
          aria-hidden="true"
          className="pointer-events-none fixed z-40 rounded-md ring-2 ring-brand"
          style={{ top: ring.top, left: ring.left, width: ring.width, height: ring.height }}
        />
      ) : null}
      <section
        aria-label={t('tour.label')}
        data-testid="tour-card"
        className="fixed z-40 flex flex-col gap-3 rounded-xl border border-line bg-surface p-4 text-ink shadow-xl"
        style={{ width: TOUR_CARD_WIDTH_PX, ...placement }}
      >
        <p className="text-[11px] font-medium text-faint">
          {t('tour.progress', { step: index + 1, total: TOUR_STEPS.length })}
        </p>
        <div className="flex flex-col gap-1">
          <h2 className="text-[15px] font-semibold tracking-tight">{t(`tour.steps.${step}.title`)}</h2>
          <p className="text-[13px] text-muted">{t(`tour.steps.${step}.body`)}</p>
        </div>
        <div className="flex items-center gap-2">
          <Button variant="ghost" size="sm" onClick={end}>
            {t('tour.skip')}
          </Button>
          <span className="flex-1" />
          {index > 0 ? (
            <Button variant="secondary" size="sm" onClick={() => setIndex(index - 1)}>
              {t('common.back')}
            </Button>
          ) : null}
          {last ? (
            <Button size="sm" onClick={end}>
              {t('tour.done')}
            </Button>
          ) : (
            <Button size="sm" onClick={() => setIndex(index + 1)}>
              {t('tour.next')}
            </Button>
          )}
        </div>
      </section>
    </>
  );
}
