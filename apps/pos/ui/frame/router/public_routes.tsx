// The screens before the frame: boot, first run, sign-in, reset and lock. They predate the
// router and take a `navigate(to)`; these wrappers hand them one that replaces the address.
// Where the boot sends the page, the scripts of the screen after it are fetched ahead once the
// user starts on it.
import { useSearch } from '@tanstack/react-router';
import { useCallback } from 'react';

import { shellCalls } from '../../data';
import { resumeAfterBoot, validateBootSearch } from '../../boot';
import { BootScreen, StartScreen, ForgotPasswordScreen, LockScreen, LoginScreen } from '../../screens';
import { fetchAheadWhenUserActs } from '../../kit/chunk_reload';
import { scriptsAfter } from './screen_scripts';
import { useReplaceTo } from './use_replace_to';

export function BootRoute() {
  const replaceTo = useReplaceTo();
  const { from } = validateBootSearch(useSearch({ strict: false }));
  const navigate = useCallback(
    (to: string) => {
      const next = resumeAfterBoot(to, from);
      replaceTo(next);
      fetchAheadWhenUserActs(window, scriptsAfter(next));
    },
    [replaceTo, from],
  );
  return <BootScreen navigate={navigate} />;
}

export function StartRoute() {
  return <StartScreen navigate={useReplaceTo()} />;
}

export function LoginRoute() {
  return <LoginScreen navigate={useReplaceTo()} />;
}

export function ForgotRoute() {
  return <ForgotPasswordScreen navigate={useReplaceTo()} openUrl={shellCalls.openUrl} />;
}

export function LockRoute() {
  return <LockScreen navigate={useReplaceTo()} />;
}
