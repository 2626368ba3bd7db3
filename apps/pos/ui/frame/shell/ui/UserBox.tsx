// The signed-in user at the foot of the sidebar: initials, name, role and the sign-out button.
import { useNavigate } from '@tanstack/react-router';
import { LogOut } from 'lucide-react';

import type { SessionUser } from '../../../kit/store/session_user';
import { useLookup } from '../../../kit/translate/use_lookup';
import { cn } from '../../../kit/ui/cn';
import { signOutSession } from './session_actions';

/** The first two characters of the name, in capitals. */
export function initialsOf(name: string): string {
  return Array.from(name.trim()).slice(0, 2).join('').toUpperCase();
}

export function UserBox({ user, wide }: { user: SessionUser; wide: boolean }) {
  const t = useLookup();
  const navigate = useNavigate();
  const signOut = async () => {
    await signOutSession();
    void navigate({ to: '/login', replace: true });
  };
  const role = t(`auth.roles.${user.role}`);
  return (
    <div className={cn('flex items-center gap-2 border-t border-line px-2 pt-2', wide ? '' : 'flex-col')}>
      <span
        aria-hidden="true"
        title={wide ? undefined : `${user.name} · ${role}`}
        className="flex size-8 shrink-0 items-center justify-center rounded-full bg-surface-2 text-[11px] font-semibold text-ink"
      >
        {initialsOf(user.name)}
      </span>
      {wide ? (
        <span className="flex min-w-0 flex-1 flex-col leading-tight">
          <span className="truncate text-[13px] font-medium text-ink">{user.name}</span>
          <span className="truncate text-[11px] text-muted">{role}</span>
        </span>
      ) : null}
      <button
        type="button"
        onClick={() => void signOut()}
        title={t('shell.signOut')}
        aria-label={t('shell.signOut')}
        className="flex size-8 shrink-0 items-center justify-center rounded-md text-muted outline-none hover:bg-surface-2 hover:text-ink focus-visible:ring-2 focus-visible:ring-ink/30"
      >
        <LogOut size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
