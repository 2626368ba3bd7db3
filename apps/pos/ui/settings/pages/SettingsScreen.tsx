// "/app/settings/<tab>": the heading, the row of tabs this user sees on this PC, and the page of
// the tab the address names. An address naming no shown tab goes to the first tab.
import { Link, useNavigate } from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';

import { PaymentAccountsPage } from '../../backoffice/lazy';
import { BackupPage } from '../../backup';
import { CloudPage } from '../../cloud';
import { useLookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { cn } from '../../kit/ui/cn';
import { UsersPage } from '../../users/lazy';
import { settingsTabLabelKey } from '../settings_tabs';
import { AboutPage } from './AboutPage';
import { CountersTab } from './CountersTab';
import { FIRST_TAB_PATH, shownSettingsTabs, tabOfSegment } from './built_tabs';
import { PreferencesPage } from './PreferencesPage';
import { PrinterPage } from './PrinterPage';
import { StorePage } from './StorePage';
import { TaxTab } from './TaxTab';
import { ThemesPage } from './ThemesPage';

const PAGES: Record<string, () => ReactNode> = {
  store: () => <StorePage />,
  preferences: () => <PreferencesPage />,
  themes: () => <ThemesPage />,
  users: () => <UsersPage />,
  payments: () => <PaymentAccountsPage />,
  printer: () => <PrinterPage />,
  counters: () => <CountersTab />,
  tax: () => <TaxTab />,
  backup: () => <BackupPage />,
  cloud: () => <CloudPage />,
  about: () => <AboutPage />,
};

export function SettingsScreen({ tab }: { tab: string }) {
  const t = useLookup();
  const navigate = useNavigate();
  const session = useAppStore((s) => s.session);
  const isMainPc = useAppStore((s) => s.lanMode === 'main');
  const tabs = session === null ? [] : shownSettingsTabs(isMainPc, session);
  const active = tabOfSegment(tabs, tab);
  const known = active !== null;

  useEffect(() => {
    if (!known && session !== null) void navigate({ to: FIRST_TAB_PATH, replace: true });
  }, [known, session, navigate]);

  if (active === null) return null;
  const page = PAGES[active.key];
  return (
    <div className="flex flex-col gap-5 p-6">
      <h1 className="text-xl font-semibold tracking-tight">{t('settings.title')}</h1>
      <nav
        aria-label={t('settings.title')}
        className="-mb-px flex overflow-x-auto border-b border-line [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        {tabs.map((item) => {
          const current = item.key === active.key;
          return (
            <Link
              key={item.key}
              to={item.path}
              aria-current={current ? 'page' : undefined}
              className={cn(
                'shrink-0 whitespace-nowrap border-b-2 border-transparent px-3 pb-2 font-medium text-muted outline-none hover:text-ink focus-visible:text-ink',
                current && 'border-ink text-ink',
              )}
            >
              {t(settingsTabLabelKey(item))}
            </Link>
          );
        })}
      </nav>
      <div key={active.key}>{page?.()}</div>
    </div>
  );
}
