// One account on the users page: the name, a line of username, role, discount limit and last
// sign-in, the rights switches and the account buttons.
import type { ReactNode } from 'react';

import { formatDateTime } from '../../kit/format';
import { useLookup } from '../../kit/translate/use_lookup';
import { Badge } from '../../kit/ui/Badge';
import type { UserListEntry } from '../../auth';
import { bpsToPercentText } from './discount_percent';

export function userLine(user: UserListEntry, t: ReturnType<typeof useLookup>): string {
  const parts = [user.username, t(`auth.roles.${user.role}`)];
  if (user.role === 'cashier') parts.push(t('settings.users.discountUpTo', { limit: bpsToPercentText(user.maxDiscountBps) }));
  const lastLogin = user.lastLoginAt === null ? t('settings.users.never') : formatDateTime(user.lastLoginAt);
  parts.push(`${t('settings.users.lastLogin')}: ${lastLogin}`);
  return parts.join(' · ');
}

export function UserRow({ user, switches, actions }: { user: UserListEntry; switches: ReactNode; actions: ReactNode }) {
  const t = useLookup();
  return (
    <li className="flex flex-col gap-3 px-5 py-4 lg:flex-row lg:items-center lg:justify-between" data-testid="user-row" data-username={user.username}>
      <div className="flex min-w-0 flex-col gap-1">
        <div className="flex items-center gap-2">
          <span className="font-medium">{user.name}</span>
          {user.isActive ? null : <Badge variant="warn">{t('settings.users.inactive')}</Badge>}
        </div>
        <p className="text-xs text-muted">{userLine(user, t)}</p>
        <div className="mt-1 flex flex-wrap gap-x-5 gap-y-2">{switches}</div>
      </div>
      <div className="flex shrink-0 flex-wrap items-center gap-2">{actions}</div>
    </li>
  );
}
