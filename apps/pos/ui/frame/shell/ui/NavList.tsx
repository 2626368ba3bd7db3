// The sidebar's navigation: the entries this user sees, each with its icon, its label (a
// tooltip when the bar is narrow), its tour anchor and, on expiry, reports and transfers, a
// count that is hidden at 0.
import { Link } from '@tanstack/react-router';

import { useLookup } from '../../../kit/translate/use_lookup';
import { cn } from '../../../kit/ui/cn';
import { isNavItemActive, navLabelKey, tourAnchor, type NavItem, type NavKey } from '../nav';
import type { NavBadges } from './use_nav_badges';

interface BadgeView {
  count: number;
  tip: string | null;
}

function badgeFor(key: NavKey, badges: NavBadges, t: ReturnType<typeof useLookup>): BadgeView | null {
  if (key === 'expiry' && badges.expiry) return { count: badges.expiry, tip: null };
  if (key === 'reports' && badges.reorder) {
    return { count: badges.reorder, tip: t('shell.reorderBadge', { count: badges.reorder }) };
  }
  if (key === 'transfers' && badges.transfers > 0) {
    return { count: badges.transfers, tip: t('transfers.incoming.badge', { count: badges.transfers }) };
  }
  return null;
}

export function NavList({
  items,
  pathname,
  badges,
  wide,
}: {
  items: readonly NavItem[];
  pathname: string;
  badges: NavBadges;
  wide: boolean;
}) {
  const t = useLookup();
  return (
    <nav aria-label={t('palette.goTo')} className="flex flex-col gap-0.5 px-2">
      {items.map((item) => {
        const label = t(navLabelKey(item.key));
        const active = isNavItemActive(item, pathname);
        const badge = badgeFor(item.key, badges, t);
        const Icon = item.icon;
        return (
          <Link
            key={item.key}
            to={item.path}
            title={label}
            aria-label={wide ? undefined : label}
            aria-current={active ? 'page' : undefined}
            data-tour-anchor={tourAnchor(item.key)}
            className={cn(
              'relative flex h-9 items-center gap-2.5 rounded-md text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-ink/30',
              wide ? 'px-2.5' : 'justify-center',
              active ? 'bg-surface font-medium text-ink shadow-[0_1px_2px_rgb(0_0_0/0.06)]' : 'text-muted hover:bg-surface-2 hover:text-ink',
            )}
          >
            <Icon size={17} aria-hidden="true" className="shrink-0" />
            {wide ? <span className="min-w-0 flex-1 truncate">{label}</span> : null}
            {badge !== null ? (
              <span
                title={badge.tip ?? undefined}
                data-testid={`nav-badge-${item.key}`}
                className={cn(
                  'inline-flex min-w-[18px] items-center justify-center rounded-full bg-warn-bg px-1 text-[10px] font-semibold leading-[18px] text-warn-ink',
                  wide ? '' : 'absolute -top-0.5 -right-0.5',
                )}
              >
                {badge.count}
              </span>
            ) : null}
          </Link>
        );
      })}
    </nav>
  );
}
