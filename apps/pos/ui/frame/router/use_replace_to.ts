// The `navigate(to)` the older screens take: a stable function that replaces the current
// history entry, so that a screen's effects keyed on it run once.
import { useNavigate } from '@tanstack/react-router';
import { useCallback } from 'react';

export function useReplaceTo(): (to: string) => void {
  const navigate = useNavigate();
  return useCallback((to: string) => void navigate({ to, replace: true }), [navigate]);
}
