// "This PC": whether the program starts with the computer. Hidden until the PC answers, so a
// switch is never shown in a state it is not in.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands } from '../../data';
import { useLookup } from '../../kit/translate/use_lookup';
import { Card, CardContent, CardHeader, CardTitle } from '../../kit/ui/Card';
import { CheckboxField } from '../../kit/ui/CheckboxField';

export function ThisPcBox() {
  const t = useLookup();
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let gone = false;
    nativeCommands.autostartGet().then(
      (on) => !gone && setEnabled(on === true),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, []);

  if (enabled === null) return null;

  const change = async (wanted: boolean) => {
    setBusy(true);
    try {
      const now = (await nativeCommands.autostartSet(wanted)) === true;
      setEnabled(now);
      toast.success(t(now ? 'settings.preferences.startWithWindowsOn' : 'settings.preferences.startWithWindowsOff'));
    } catch (e) {
      toast.error(errorMessage(e, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('settings.preferences.thisPc')}</CardTitle>
      </CardHeader>
      <CardContent>
        <CheckboxField
          id="pref-autostart"
          checked={enabled}
          disabled={busy}
          onCheckedChange={(v) => void change(v)}
          label={t('settings.preferences.startWithWindows')}
          description={t('settings.preferences.startWithWindowsHint')}
        />
      </CardContent>
    </Card>
  );
}
