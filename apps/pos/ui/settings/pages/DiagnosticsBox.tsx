// Diagnostics for the maker: the user picks a folder, the program writes its diagnostics archive
// there, and the path can be sent to the maker in a WhatsApp chat with the file attached by hand.
import { useState } from 'react';
import { toast } from 'sonner';

import { errorMessage, nativeCommands, shellCalls } from '../../data';
import { shareToChat } from '../../kit/contact/open_chat';
import { useLookup } from '../../kit/translate/use_lookup';
import { useAppStore } from '../../kit/store/app_store';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';

export function DiagnosticsBox({ storeName }: { storeName: string }) {
  const t = useLookup();
  const appInfo = useAppStore((s) => s.appInfo);
  const [saving, setSaving] = useState(false);
  const [path, setPath] = useState<string | null>(null);

  async function save() {
    setSaving(true);
    try {
      const folder = await shellCalls.chooseFolder(t('diagnostics.chooseFolder'));
      // A cancelled pick is no failure: nothing is written.
      if (folder === null) return;
      const file = await nativeCommands.createDiagnostics(folder);
      setPath(file);
      toast.success(t('diagnostics.saved'));
    } catch (failure) {
      toast.error(errorMessage(failure, t));
    } finally {
      setSaving(false);
    }
  }

  function send(file: string) {
    if (appInfo === null) return;
    const text = t('diagnostics.message', { store: storeName, machineId: appInfo.machineId, file });
    shareToChat(text, appInfo.vendorWhatsapp).catch((failure: unknown) =>
      toast.error(errorMessage(failure, t)),
    );
  }

  return (
    <Card data-testid="diagnostics-box">
      <CardHeader>
        <CardTitle>{t('diagnostics.title')}</CardTitle>
        <CardDescription>{t('diagnostics.subtitle')}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="secondary" loading={saving} onClick={() => void save()}>
            {t('diagnostics.create')}
          </Button>
          {path !== null && appInfo !== null ? (
            <Button variant="secondary" onClick={() => send(path)}>
              {t('diagnostics.send')}
            </Button>
          ) : null}
        </div>
        {path !== null ? (
          <p data-testid="diagnostics-path" className="break-all font-mono text-xs">
            {path}
          </p>
        ) : null}
      </CardContent>
    </Card>
  );
}
