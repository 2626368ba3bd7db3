// The context of the finished boot; every screen takes it from here. A screen's read that may be
// superseded (a report for another period, a screen left) takes it with its signal, so that its
// reads not yet sent are never sent once nobody waits for them.
import { readsUntil, type DomainContext } from '../../data';
import { appStore } from './app_store';

export function requireDomainContext(signal?: AbortSignal): DomainContext {
  const ctx = appStore.getState().ctx;
  if (ctx === null) throw new Error('Domain context is not ready');
  return signal === undefined ? ctx : readsUntil(ctx, signal);
}
