// "/login": pick your name, then type your PIN (the fourth digit signs in) or your password.
// A counter offers cashiers only, and an assigned counter only its cashier.
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';

import { errorMessage, type DomainContext } from '../data';
import { signInWithPassword, signInWithPin, PinPrompt, useSecretSubmit } from '../auth';
import type { SessionUser } from '../kit/store/session_user';
import { readLastUser, rememberLastUser } from '../kit/storage/last_user';
import { appStore, useAppStore } from '../kit/store/app_store';
import { Button } from '../kit/ui/Button';
import { Card, CardContent, CardHeader, CardTitle } from '../kit/ui/Card';
import { cn } from '../kit/ui/cn';
import { Field } from '../kit/ui/Field';
import { LogoMark } from '../kit/ui/Logo';
import { TextInput } from '../kit/ui/TextInput';
import { CreditLine } from '../kit/contact/CreditLine';
import { LOGIN_SEARCH_FROM, loadLoginUsers, matchLoginUsers, orderLoginUsers, type LoginUsers } from './login_users';
import { storeNameOf } from '../kit/store/store_name';
import { UserBadge } from './UserTile';
import { useLookup } from '../kit/translate/use_lookup';

export interface LoginServices {
  loadUsers(ctx: DomainContext, onCounter: boolean): Promise<LoginUsers>;
  signInWithPin: typeof signInWithPin;
  signInWithPassword: typeof signInWithPassword;
}

const realServices: LoginServices = { loadUsers: loadLoginUsers, signInWithPin, signInWithPassword };

export interface LoginScreenProps {
  navigate(to: string): void;
  services?: LoginServices;
}

export function LoginScreen({ navigate, services = realServices }: LoginScreenProps) {
  const t = useLookup();
  const ctx = useAppStore((s) => s.ctx);
  const onCounter = useAppStore((s) => s.lanMode === 'counter');
  const storeName = storeNameOf(useAppStore((s) => s.store));
  const [loaded, setLoaded] = useState<LoginUsers | null>(null);
  const [loadFailure, setLoadFailure] = useState<unknown>(null);
  const [chosen, setChosen] = useState<SessionUser | null>(null);

  // The route shows this screen only once the boot has built the context (router/boot_first).
  useEffect(() => {
    if (ctx === null) return;
    let gone = false;
    services.loadUsers(ctx, onCounter).then(
      (result) => {
        if (gone) return;
        const ordered = { ...result, users: orderLoginUsers(result.users, readLastUser()) };
        setLoaded(ordered);
        if (ordered.assigned && ordered.users.length === 1) setChosen(ordered.users[0]);
      },
      (error: unknown) => {
        if (!gone) setLoadFailure(error);
      },
    );
    return () => {
      gone = true;
    };
  }, [ctx, onCounter, services]);

  if (ctx === null) return null;
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-bg p-6">
      <div className="flex flex-col items-center gap-2">
        <LogoMark size={36} />
        {storeName !== '' ? <p className="font-semibold text-ink">{storeName}</p> : null}
      </div>
      <Card className="w-full max-w-[420px]">
        {loadFailure !== null ? (
          <CardContent className="pt-5">
            <p role="alert" className="text-danger">
              {errorMessage(loadFailure, t)}
            </p>
          </CardContent>
        ) : loaded === null ? null : chosen !== null ? (
          <SignInForm
            ctx={ctx}
            user={chosen}
            canSwitch={!loaded.assigned}
            services={services}
            navigate={navigate}
            onSwitch={() => setChosen(null)}
          />
        ) : (
          <UserPicker list={loaded} onCounter={onCounter} onChoose={setChosen} />
        )}
      </Card>
      <CreditLine />
    </main>
  );
}

function UserPicker({
  list,
  onCounter,
  onChoose,
}: {
  list: LoginUsers;
  onCounter: boolean;
  onChoose(user: SessionUser): void;
}) {
  const t = useLookup();
  const searchable = list.users.length >= LOGIN_SEARCH_FROM;
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const matches = useMemo(() => (searchable ? matchLoginUsers(list.users, query) : list.users), [list.users, query, searchable]);

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight((at) => Math.min(at + 1, Math.max(matches.length - 1, 0)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((at) => Math.max(at - 1, 0));
    } else if (e.key === 'Enter' && matches[highlight] !== undefined) {
      e.preventDefault();
      onChoose(matches[highlight]);
    }
  };

  const empty = list.assigned ? t('auth.counterCashierGone') : onCounter && list.users.length === 0 ? t('auth.noCounterUsers') : t('auth.noUsers');

  return (
    <>
      <CardHeader>
        <CardTitle>{t('auth.selectUser')}</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {searchable ? (
          <Field id="login-search" label={t('auth.findName')}>
            <TextInput
              id="login-search"
              autoFocus
              placeholder={t('auth.findNamePlaceholder')}
              value={query}
              onChange={(e) => {
                setQuery(e.target.value);
                setHighlight(0);
              }}
              onKeyDown={onSearchKey}
            />
          </Field>
        ) : null}
        {matches.length === 0 ? (
          <p className="text-muted">{empty}</p>
        ) : (
          <ul className="flex max-h-[360px] flex-col gap-1 overflow-y-auto">
            {matches.map((user, i) => (
              <li key={user.id}>
                <button
                  type="button"
                  onClick={() => onChoose(user)}
                  onPointerEnter={searchable ? () => setHighlight(i) : undefined}
                  className={cn(
                    'w-full rounded-lg border border-transparent px-3 py-2 outline-none hover:bg-surface-2 focus-visible:ring-2 focus-visible:ring-ink/30',
                    searchable && i === highlight && 'border-line bg-surface-2',
                  )}
                >
                  <UserBadge user={user} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </>
  );
}

function SignInForm({
  ctx,
  user,
  canSwitch,
  services,
  navigate,
  onSwitch,
}: {
  ctx: DomainContext;
  user: SessionUser;
  canSwitch: boolean;
  services: LoginServices;
  navigate(to: string): void;
  onSwitch(): void;
}) {
  const t = useLookup();
  const [mode, setMode] = useState<'pin' | 'password'>('pin');
  const [password, setPassword] = useState('');
  // A second submit while one runs is ignored.
  const { pin, setPin, error, setError, busy, submit } = useSecretSubmit(async (secret) => {
    const signedIn =
      mode === 'password'
        ? await services.signInWithPassword(ctx, { username: user.username, password: secret })
        : await services.signInWithPin(ctx, { userId: user.id, pin: secret }, 'login');
    rememberLastUser(signedIn.id);
    appStore.getState().signIn(signedIn);
    navigate('/');
  }, (failure) => errorMessage(failure, t));

  const switchMode = (next: 'pin' | 'password') => {
    setMode(next);
    setError(null);
    setPin('');
    setPassword('');
  };

  return (
    <>
      <CardHeader className="items-center">
        <UserBadge user={user} />
      </CardHeader>
      <CardContent className="flex flex-col items-center gap-3">
        {mode === 'pin' ? (
          <div className="flex flex-col items-center gap-1.5">
            <PinPrompt
              label={t('auth.pin')}
              value={pin}
              onChange={setPin}
              onSubmit={(value) => void submit(value)}
              busy={busy}
              error={error}
            />
          </div>
        ) : (
          <form
            className="flex w-full flex-col gap-3"
            onSubmit={(e) => {
              e.preventDefault();
              void submit(password);
            }}
          >
            <Field id="login-password" label={t('auth.password')} error={error}>
              <TextInput
                id="login-password"
                type="password"
                autoFocus
                autoComplete="current-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </Field>
            <Button type="submit" loading={busy}>
              {t('auth.signIn')}
            </Button>
          </form>
        )}
        <div className="flex flex-wrap items-center justify-center gap-1">
          <Button variant="ghost" size="sm" onClick={() => switchMode(mode === 'pin' ? 'password' : 'pin')}>
            {mode === 'pin' ? t('auth.usePassword') : t('auth.usePin')}
          </Button>
          {mode === 'pin' && user.role === 'owner' ? (
            <Button variant="ghost" size="sm" onClick={() => navigate('/forgot')}>
              {t('auth.forgot')}
            </Button>
          ) : null}
          {canSwitch ? (
            <Button variant="ghost" size="sm" onClick={onSwitch}>
              {t('auth.switchUser')}
            </Button>
          ) : null}
        </div>
      </CardContent>
    </>
  );
}
