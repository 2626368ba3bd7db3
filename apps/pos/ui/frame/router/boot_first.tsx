// The signed-out screens work on the database context the boot builds. A page opened straight
// onto one (a reload, say) has none yet: it goes to "/" to boot, naming the screen it came from,
// and the boot brings it back when it would send the user to sign in anyway.
import { useNavigate } from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';

import type { BootFirstPath } from '../../boot';
import { useAppStore } from '../../kit/store/app_store';

export function bootFirst(path: BootFirstPath, Screen: () => ReactNode): () => ReactNode {
  function BootFirst() {
    const booted = useAppStore((s) => s.ctx !== null);
    const navigate = useNavigate();
    useEffect(() => {
      if (!booted) void navigate({ to: '/', search: { from: path }, replace: true });
    }, [booted, navigate]);
    return booted ? <Screen /> : null;
  }
  BootFirst.displayName = `bootFirst(${path})`;
  return BootFirst;
}
