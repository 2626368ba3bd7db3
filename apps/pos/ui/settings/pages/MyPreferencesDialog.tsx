// "My preferences" for staff who may not change the shop's settings: their own colours, how
// soon their screen locks, and this PC's receipt printer. Own choices are saved at once and the
// session is replaced, so the theme and the idle lock follow without signing in again.
import { useEffect, useState, type FormEvent } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { DEFAULT_AUTO_LOCK_MINUTES } from '../../auth';
import type { SessionUser } from '../../kit/store/session_user';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { ThemePicker } from '../../kit/theme/ThemePicker';
import { DEFAULT_THEME, isThemeId, type ThemeId } from '../../kit/theme/themes';
import { Button } from '../../kit/ui/Button';
import { DialogPanel } from '../../kit/ui/Dialog';
import { Field } from '../../kit/ui/Field';
import { SegmentedTabs } from '../../kit/ui/SegmentedTabs';
import { TextInput } from '../../kit/ui/TextInput';
import { setMyAutoLock, setMyTheme } from '../../users';
import { FormError } from '../../kit/forms/PageStates';
import { PrinterForm } from '../printer/PrinterForm';
import { requireSignedIn } from '../../kit/forms/signed_in';

export interface MyPreferencesDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

type Tab = 'colours' | 'lock' | 'printer';

export function MyPreferencesDialog({ open, onOpenChange }: MyPreferencesDialogProps) {
  const t = useLookup();
  const session = useAppStore((s) => s.session);
  const [tab, setTab] = useState<Tab>('colours');
  const [error, setError] = useState<string | null>(null);

  // Each opening starts on the first tab, without an old error.
  useEffect(() => {
    if (open) {
      setTab('colours');
      setError(null);
    }
  }, [open]);

  const change = (next: Tab) => {
    setTab(next);
    setError(null);
  };

  return (
    <DialogPanel
      open={open}
      onOpenChange={onOpenChange}
      title={t('shell.myPreferences')}
      description={t('shell.myPreferencesHint', { name: session?.name ?? '' })}
      className="max-w-[520px]"
    >
      <SegmentedTabs<Tab>
        label={t('shell.myPreferences')}
        items={[
          { value: 'colours', label: t('shell.myThemeTitle') },
          { value: 'lock', label: t('shell.myLockTitle') },
          { value: 'printer', label: t('shell.myPrinterTitle') },
        ]}
        value={tab}
        onValueChange={change}
        className="self-start"
      />
      <FormError text={error} />
      {tab === 'colours' ? <ColoursTab session={session} onError={setError} /> : null}
      {tab === 'lock' ? <LockTab session={session} onError={setError} /> : null}
      {tab === 'printer' ? (
        <div className="flex flex-col gap-3">
          <p className="text-muted">{t('shell.myPrinterHint')}</p>
          <PrinterForm
            submitLabel={t('shell.savePrinter')}
            hideOpenDrawer
            onCancel={() => onOpenChange(false)}
            onSaved={() => {
              toast.success(t('common.saved'));
              onOpenChange(false);
            }}
          />
        </div>
      ) : null}
    </DialogPanel>
  );
}

interface TabProps {
  session: SessionUser | null;
  onError(text: string | null): void;
}

function ColoursTab({ session, onError }: TabProps) {
  const t = useLookup();
  const shopTheme = useAppStore((s) => s.store?.theme);
  const [saving, setSaving] = useState(false);
  const own = session?.theme ?? null;
  // An own theme this build does not know shows as graphite, which is what the screen uses.
  const value: ThemeId | null = own === null ? null : isThemeId(own) ? own : DEFAULT_THEME;

  const pick = async (id: ThemeId | null) => {
    setSaving(true);
    onError(null);
    try {
      const { ctx, user } = requireSignedIn();
      appStore.getState().signIn(await setMyTheme(ctx, user, id));
    } catch (e) {
      onError(errorMessage(e, t));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted">{t('shell.myThemeHint')}</p>
      <ThemePicker
        compact
        value={value}
        disabled={saving}
        onPick={(id) => void pick(id)}
        followShop={{ label: t('themes.sameAsShop'), shopTheme: isThemeId(shopTheme) ? shopTheme : DEFAULT_THEME }}
      />
    </div>
  );
}

function LockTab({ session, onError }: TabProps) {
  const t = useLookup();
  const shopMinutes = useAppStore((s) => s.store?.autoLockMinutes ?? DEFAULT_AUTO_LOCK_MINUTES);
  const [minutes, setMinutes] = useState(session?.autoLockMinutes == null ? '' : String(session.autoLockMinutes));
  const [saving, setSaving] = useState(false);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    setSaving(true);
    onError(null);
    try {
      const { ctx, user } = requireSignedIn();
      const typed = minutes.trim();
      // Empty keeps no own value: the shop's minutes apply.
      const saved = await setMyAutoLock(ctx, user, typed === '' ? null : Number(typed));
      appStore.getState().signIn(saved);
      toast.success(t('common.saved'));
    } catch (err) {
      onError(errorMessage(err, t));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form onSubmit={save} noValidate className="flex flex-col gap-3">
      <p className="text-muted">{t('shell.myLockHint')}</p>
      <Field id="my-auto-lock" label={t('shell.myAutoLock')} hint={t('shell.myAutoLockHint', { minutes: shopMinutes })}>
        <div className="flex items-center gap-2">
          <TextInput
            id="my-auto-lock"
            type="number"
            min={1}
            max={60}
            step={1}
            className="w-24"
            placeholder={String(shopMinutes)}
            value={minutes}
            onChange={(e) => setMinutes(e.target.value)}
          />
          <span className="text-muted">{t('shell.minutes')}</span>
        </div>
      </Field>
      <div className="flex justify-end">
        <Button type="submit" loading={saving}>
          {t('shell.saveLock')}
        </Button>
      </div>
    </form>
  );
}
