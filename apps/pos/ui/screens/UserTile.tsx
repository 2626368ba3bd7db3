// A user as the sign-in and lock screens show one: initials, name and role.
import { cn } from '../kit/ui/cn';
import type { SessionUser } from '../kit/store/session_user';
import { initials } from './login_users';
import { useLookup } from '../kit/translate/use_lookup';

export function UserBadge({ user, className }: { user: Pick<SessionUser, 'name' | 'role'>; className?: string }) {
  const t = useLookup();
  return (
    <span className={cn('flex items-center gap-3', className)}>
      <span
        aria-hidden="true"
        className="flex size-10 shrink-0 items-center justify-center rounded-full bg-surface-2 text-sm font-semibold text-ink"
      >
        {initials(user.name)}
      </span>
      <span className="flex min-w-0 flex-col text-left leading-tight">
        <span className="truncate font-medium text-ink">{user.name}</span>
        <span className="text-xs text-muted">{t(`auth.roles.${user.role}`)}</span>
      </span>
    </span>
  );
}
