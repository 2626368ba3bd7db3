// The frame's sidebar, top to bottom: the logo (with the wordmark and the store's name when
// wide), the navigation with its badges, My preferences for staff, the link status and the
// user box, and the credit line when wide.
import { SlidersHorizontal } from 'lucide-react';
import { useState } from 'react';

import { CloudStatusPill } from '../../../cloud';
import { hasPermission } from '../../../data';
import type { SessionUser } from '../../../kit/store/session_user';
import { CreditLine } from '../../../kit/contact/CreditLine';
import { storeNameOf } from '../../../kit/store/store_name';
import { useLookup } from '../../../kit/translate/use_lookup';
import { MyPreferencesDialog } from '../../../settings';
import { useAppStore } from '../../../kit/store/app_store';
import { cn } from '../../../kit/ui/cn';
import { LogoMark, Wordmark } from '../../../kit/ui/Logo';
import type { NavItem } from '../nav';
import { CounterLinkPill } from './CounterLinkPill';
import { NavList } from './NavList';
import { useNavBadges } from './use_nav_badges';
import { UserBox } from './UserBox';

export function Sidebar({
  user,
  items,
  pathname,
  cloudLinked,
  wide,
}: {
  user: SessionUser;
  items: readonly NavItem[];
  pathname: string;
  cloudLinked: boolean;
  wide: boolean;
}) {
  const t = useLookup();
  const storeName = useAppStore((s) => storeNameOf(s.store));
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const badges = useNavBadges(pathname, cloudLinked);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const staff = !hasPermission(user, 'manage_settings');

  return (
    <aside className="flex h-full min-h-0 flex-col gap-3 overflow-y-auto border-r border-line bg-rail py-3">
      <div className={cn('flex items-center gap-2.5', wide ? 'px-4' : 'justify-center')}>
        <LogoMark size={26} />
        {wide ? (
          <span className="flex min-w-0 flex-col leading-tight">
            <Wordmark className="text-[15px]" />
            {storeName !== '' ? <span className="truncate text-[11px] text-muted">{storeName}</span> : null}
          </span>
        ) : null}
      </div>
      <NavList items={items} pathname={pathname} badges={badges} wide={wide} />
      <div className="mt-auto flex flex-col gap-2">
        {staff ? (
          <div className="px-2">
            <button
              type="button"
              onClick={() => setPreferencesOpen(true)}
              title={t('shell.myPreferences')}
              aria-label={wide ? undefined : t('shell.myPreferences')}
              className={cn(
                'flex h-9 w-full items-center gap-2.5 rounded-md text-[13px] text-muted outline-none hover:bg-surface-2 hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30',
                wide ? 'px-2.5' : 'justify-center',
              )}
            >
              <SlidersHorizontal size={17} aria-hidden="true" />
              {wide ? <span className="truncate">{t('shell.myPreferences')}</span> : null}
            </button>
            <MyPreferencesDialog open={preferencesOpen} onOpenChange={setPreferencesOpen} />
          </div>
        ) : null}
        {wide ? <div className="px-2">{onCounter ? <CounterLinkPill /> : <CloudStatusPill canOpenSettings={!staff} />}</div> : null}
        <UserBox user={user} wide={wide} />
        {wide ? <CreditLine className="px-2 pt-1" /> : null}
      </div>
    </aside>
  );
}
