// Settings > Themes: the shop's colours. The shell follows at once through the AppStore; users
// who chose their own colours keep them.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { ThemePicker } from '../../kit/theme/ThemePicker';
import { DEFAULT_THEME, isThemeId, type ThemeId } from '../../kit/theme/themes';
import { setStoreTheme } from '../settings_services';
import { PageHeading } from '../../kit/forms/PageHeading';
import { FormError } from '../../kit/forms/PageStates';
import { requireSignedIn } from '../../kit/forms/signed_in';

export function ThemesPage() {
  const t = useLookup();
  const stored = useAppStore((s) => s.store?.theme);
  const current: ThemeId = isThemeId(stored) ? stored : DEFAULT_THEME;
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const pick = async (id: ThemeId | null) => {
    if (id === null || id === current) return;
    setSaving(true);
    setError(null);
    try {
      const { ctx, user } = requireSignedIn();
      appStore.getState().setStore(await setStoreTheme(ctx, user, id));
      toast.success(t('common.saved'));
    } catch (e) {
      setError(errorMessage(e, t));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-5">
      <PageHeading title={t('themes.title')} subtitle={t('themes.subtitle')} />
      <ThemePicker value={current} onPick={(id) => void pick(id)} disabled={saving} />
      <FormError text={error} />
    </div>
  );
}
