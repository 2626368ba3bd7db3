// The context of the finished boot; every screen takes it from here.
import type { DomainContext } from '../../data';
import { appStore } from './app_store';

export function requireDomainContext(): DomainContext {
  const ctx = appStore.getState().ctx;
  if (ctx === null) throw new Error('Domain context is not ready');
  return ctx;
}
