// The screen hook that keeps a write's id while its input stays the same (see idempotentIds).
import { useState } from 'react';

import { idempotentIds, type IdempotentId } from '../../data';
import { requireDomainContext } from './require_domain_context';

export function useIdempotentId(): IdempotentId {
  const [ids] = useState(() => idempotentIds(() => requireDomainContext().ids.newId()));
  return ids;
}
