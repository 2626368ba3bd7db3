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

/**
 * Any dialog open on the page: the screen's own, the owner's approval, the frame's. It walks
 * the page, a long cart's rows included, so it is asked only for a key the screen acts on.
 */
function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

/** What the key does on the screen, null for nothing; `always`: its default never reaches the browser. */
function keyAction(event: KeyboardEvent, k: SellKeys): { act: () => void; always: boolean } | null {
  const print = (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'p';
  if (print) return { act: k.reprint, always: true };
  const fKeys: Record<string, () => void> = { F2: k.customer, F4: k.discount, F8: k.hold, F9: k.complete };
  if (fKeys[event.key] !== undefined) return { act: fKeys[event.key], always: true };
  if (event.ctrlKey || event.metaKey || event.altKey || isTextField(event.target)) return null;
  const acts: Record<string, () => void> = {
    Delete: k.removeSelected,
    '+': () => k.stepQty(1),
    '=': () => k.stepQty(1),
    '-': () => k.stepQty(-1),
    ArrowDown: () => k.moveSelection(1),
    ArrowUp: () => k.moveSelection(-1),
  };
  return acts[event.key] === undefined ? null : { act: acts[event.key], always: false };
}

export function useSellKeys(active: boolean, keys: SellKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = keyAction(event, latest.current);
      if (action === null) return;
      // The F-keys and printing never reach the browser, even when the screen does nothing.
      if (action.always) event.preventDefault();
      if (!active || dialogOpen()) return;
      event.preventDefault();
      action.act();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);
}
