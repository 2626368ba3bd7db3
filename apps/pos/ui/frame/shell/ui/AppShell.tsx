// The frame around every screen of "/app". Without a session it sends to sign-in, with a
// locked one to the lock screen. Live sales gets a bare frame (banners and the screen); every
// other screen gets the sidebar, the palette, the shortcuts and, after set-up, the tour. Both
// forms sit inside the owner-approval provider, so any screen can ask for an owner's PIN.
import { Outlet, useNavigate, useRouterState } from '@tanstack/react-router';
import { useCallback, useEffect, useState } from 'react';

import { useIdleLock, OwnerApprovalProvider } from '../../../auth';
import type { SessionUser } from '../../../kit/store/session_user';
import { ClockBanner } from '../../../screens';
import { useTaxRuleSync } from '../../../stock';
import { useUpdateToast } from '../../../settings';
import { useAppStore } from '../../../kit/store/app_store';
import { useCloudLinked } from '../../../kit/store/cloud_status';
import { cn } from '../../../kit/ui/cn';
import { usePollCounterLink } from '../../../counter';
import { FiscalQueueBanner } from '../../../fiscal';
import { shiftsInUse, visibleNavItems, type NavFlags } from '../nav';
import { isLiveSalesPath } from '../routes';
import { CommandPalette } from './CommandPalette';
import { CounterLinkBanner } from './CounterLinkBanner';
import { GettingStartedTour } from './GettingStartedTour';
import { Sidebar } from './Sidebar';
import { useLiveSalesRules } from './use_live_sales_rules';
import { useShellShortcuts } from './use_shell_shortcuts';
import { useWideWindow } from './use_wide_window';

export function AppShell() {
  const session = useAppStore((s) => s.session);
  const locked = useAppStore((s) => s.locked);
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });

  useEffect(() => {
    if (session === null) void navigate({ to: '/login', replace: true });
    else if (locked) void navigate({ to: '/lock', replace: true });
  }, [session, locked, navigate]);

  const { idleLock } = useLiveSalesRules(pathname);
  useIdleLock(idleLock);
  usePollCounterLink();
  useTaxRuleSync();

  if (session === null || locked) return null;
  return (
    <OwnerApprovalProvider>
      {session.role === 'owner' ? <OwnerUpdateToast /> : null}
      {isLiveSalesPath(pathname) ? <LiveSalesFrame /> : <FullFrame user={session} pathname={pathname} />}
    </OwnerApprovalProvider>
  );
}

function OwnerUpdateToast() {
  useUpdateToast();
  return null;
}

function Banners() {
  return (
    <>
      <CounterLinkBanner />
      <ClockBanner />
      <FiscalQueueBanner />
    </>
  );
}

function LiveSalesFrame() {
  return (
    <div className="flex h-screen flex-col bg-bg">
      <Banners />
      <main className="min-h-0 flex-1 overflow-y-auto">
        <Outlet />
      </main>
    </div>
  );
}

function FullFrame({ user, pathname }: { user: SessionUser; pathname: string }) {
  const wide = useWideWindow();
  const tour = useAppStore((s) => s.tour);
  const cloud = useCloudLinked();
  const shifts = useAppStore((s) => shiftsInUse(s.store));
  const flags: NavFlags = { cloud, shifts };
  const items = visibleNavItems(user, flags);

  const [paletteOpen, setPaletteOpen] = useState(false);
  const togglePalette = useCallback(() => setPaletteOpen((open) => !open), []);
  useShellShortcuts(pathname, user, togglePalette);

  return (
    <div className={cn('grid h-screen bg-bg', wide ? 'grid-cols-[210px_minmax(0,1fr)]' : 'grid-cols-[64px_minmax(0,1fr)]')}>
      <Sidebar user={user} items={items} pathname={pathname} cloudLinked={cloud} wide={wide} />
      <div className="flex min-h-0 flex-col">
        <Banners />
        <main className="min-h-0 flex-1 overflow-y-auto">
          <Outlet />
        </main>
      </div>
      <CommandPalette open={paletteOpen} onOpenChange={setPaletteOpen} user={user} flags={flags} />
      {tour ? <GettingStartedTour /> : null}
    </div>
  );
}
