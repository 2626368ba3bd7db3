// The frame's keyboard shortcuts as a decision over one key press: F1 and F3 go to sell and
// purchases, Ctrl+K or Cmd+K opens or closes the palette. The listener suppresses the
// browser's default only for a press this answers with an action.
import { hasPermission, type PermissionHolder } from '../../data';
import { isLiveSalesPath } from './routes';

export type ShortcutAction = { kind: 'navigate'; to: '/app/sell' | '/app/purchases' } | { kind: 'togglePalette' };

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface ShortcutContext {
  pathname: string;
  /** Any dialog is open (the palette counts as one). */
  dialogOpen: boolean;
  user: PermissionHolder;
}

export function shortcutFor(press: ShortcutKey, at: ShortcutContext): ShortcutAction | null {
  // Live sales has no palette and keeps its own keys.
  if (isLiveSalesPath(at.pathname)) return null;
  if ((press.ctrlKey || press.metaKey) && press.key.toLowerCase() === 'k') return { kind: 'togglePalette' };
  if (at.dialogOpen) return null;
  if (press.key === 'F1') return { kind: 'navigate', to: '/app/sell' };
  if (press.key === 'F3' && hasPermission(at.user, 'manage_purchases')) return { kind: 'navigate', to: '/app/purchases' };
  return null;
}
