// Reminds an owner that an update is waiting: once per page load, a while after the frame first
// appears, the feed is checked quietly; an offer shows a toast that leads to the About page.
// Failures, and no offer, show nothing.
import { useNavigate } from '@tanstack/react-router';
import { useEffect } from 'react';
import { toast } from 'sonner';

import { useLookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { nativeUpdater } from './updater_client';

export const UPDATE_TOAST_DELAY_MS = 10_000;
export const UPDATE_TOAST_DURATION_MS = 15_000;
export const ABOUT_PATH = '/app/settings/about';

// Page-load scope: the frame can be left and shown again (lock, sign-out) without a reload,
// and the reminder must not come back each time.
let checkedThisPageLoad = false;

export function useUpdateToast(): void {
  const isOwner = useAppStore((s) => s.session?.role === 'owner');
  const navigate = useNavigate();
  const t = useLookup();

  useEffect(() => {
    if (!isOwner || checkedThisPageLoad) return;
    let live = true;
    const timer = setTimeout(() => {
      checkedThisPageLoad = true;
      nativeUpdater.check().then(
        (update) => {
          if (!live || update === null) return;
          toast(t('updates.available', { version: update.version }), {
            duration: UPDATE_TOAST_DURATION_MS,
            action: { label: t('updates.open'), onClick: () => void navigate({ to: ABOUT_PATH }) },
          });
        },
        () => undefined,
      );
    }, UPDATE_TOAST_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [isOwner, navigate, t]);
}
