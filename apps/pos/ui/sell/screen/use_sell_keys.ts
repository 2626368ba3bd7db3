// The selling screen's own keys, listened for on the window while no dialog is open. The keys
// that would also mean something to the browser (F-keys, Ctrl/Cmd+P for print) never reach it.
import { useEffect, useRef } from 'react';

export interface SellKeys {
  customer(): void;
  discount(): void;
  hold(): void;
  complete(): void;
  reprint(): void;
  removeSelected(): void;
  stepQty(delta: 1 | -1): void;
  moveSelection(delta: 1 | -1): void;
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
}

/** Any dialog open on the page: the screen's own, the owner's approval, the frame's. */
function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

export function useSellKeys(active: boolean, keys: SellKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const print = (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'p';
      const fKey = event.key === 'F2' || event.key === 'F4' || event.key === 'F8' || event.key === 'F9';
      if (print || fKey) event.preventDefault();
      if (!active || dialogOpen()) return;
      const k = latest.current;
      if (print) return k.reprint();
      switch (event.key) {
        case 'F2':
          return k.customer();
        case 'F4':
          return k.discount();
        case 'F8':
          return k.hold();
        case 'F9':
          return k.complete();
      }
      if (event.ctrlKey || event.metaKey || event.altKey || isTextField(event.target)) return;
      const acts: Record<string, () => void> = {
        Delete: k.removeSelected,
        '+': () => k.stepQty(1),
        '=': () => k.stepQty(1),
        '-': () => k.stepQty(-1),
        ArrowDown: () => k.moveSelection(1),
        ArrowUp: () => k.moveSelection(-1),
      };
      const act = acts[event.key];
      if (act === undefined) return;
      event.preventDefault();
      act();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);
}
