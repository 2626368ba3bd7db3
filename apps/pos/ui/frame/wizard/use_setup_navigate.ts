// Navigation for the wizard's steps. Moving between steps replaces nothing: "Back" and the
// browser's back button both work. The frame's redirects replace the address asked for.
import { useNavigate } from '@tanstack/react-router';
import { useCallback } from 'react';

export type SetupNavigate = (to: string, options?: { replace?: boolean }) => void;

type NavigateByPath = (options: { to: string; replace?: boolean }) => Promise<void> | void;

export function useSetupNavigate(): SetupNavigate {
  const navigate = useNavigate() as unknown as NavigateByPath;
  return useCallback((to, options) => void navigate({ to, replace: options?.replace ?? false }), [navigate]);
}
