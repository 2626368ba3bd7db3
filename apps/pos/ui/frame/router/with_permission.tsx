// A guarded route's screen: shown only to a user with the permission. Anyone else sees nothing
// and is sent to the sell screen, the address replaced so that Back does not return here.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';

import type { Permission } from '../../data';
import { FORBIDDEN_FALLBACK_PATH, guardAllows } from '../shell/routes';
import { useAppStore } from '../../kit/store/app_store';

export function withPermission(permission: Permission | null, Screen: () => ReactNode): () => ReactNode {
  function Guarded() {
    const allowed = useAppStore((s) => guardAllows(s.session, permission));
    const navigate = useNavigate();
    useEffect(() => {
      if (!allowed) void navigate({ to: FORBIDDEN_FALLBACK_PATH, replace: true });
    }, [allowed, navigate]);
    return allowed ? <Screen /> : null;
  }
  Guarded.displayName = `withPermission(${permission ?? 'none'})`;
  return Guarded;
}
