// The shell's and screens' hooks over the stored tax rule book. Both stay silent and call no
// command for a store that does not report to a tax authority.
import { useEffect, useState } from 'react';

import { nativeCommands, type TaxRulesState } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { applyTaxRuleBook } from './apply_tax_rule_book';
import { startTaxRuleSync, TAX_RULES_CHANGED } from './tax_rule_sync';

const announce = () => window.dispatchEvent(new Event(TAX_RULES_CHANGED));

/** Mounted once by the shell while a user is signed in; restarts on a new context, user or authority. */
export function useTaxRuleSync(): void {
  const ctx = useAppStore((s) => s.ctx);
  const user = useAppStore((s) => s.session);
  const authority = useAppStore((s) => s.store?.fiscalAuthority ?? null);
  useEffect(() => {
    if (ctx === null || user === null || authority !== 'fbr') return undefined;
    return startTaxRuleSync({
      commands: nativeCommands,
      user,
      apply: (owner, book) => applyTaxRuleBook(ctx, owner, book),
      changed: announce,
    });
  }, [ctx, user, authority]);
}

/** The stored state, refreshed on every change; null while the store has no tax authority. */
export function useTaxRules(): TaxRulesState | null {
  const authority = useAppStore((s) => s.store?.fiscalAuthority ?? null);
  const [state, setState] = useState<TaxRulesState | null>(null);
  useEffect(() => {
    if (!authority) {
      setState(null);
      return undefined;
    }
    let live = true;
    const load = () => {
      nativeCommands.taxRulesGet().then(
        (next) => live && setState(next),
        () => {}, // a failed read keeps the last value
      );
    };
    load();
    window.addEventListener(TAX_RULES_CHANGED, load);
    return () => {
      live = false;
      window.removeEventListener(TAX_RULES_CHANGED, load);
    };
  }, [authority]);
  return authority ? state : null;
}
