import { useEffect, useState } from 'react';
import { nativeCommands, type AppInfo } from '../data';

export function AppInfoScreen() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    nativeCommands.appInfo().then(setInfo, (e: unknown) => {
      setFailure(typeof e === 'string' ? e : JSON.stringify(e));
    });
  }, []);

  if (failure) return <p role="alert">{failure}</p>;
  if (!info) return <p>Starting…</p>;
  return (
    <main className="p-6">
      <h1>Quorvex</h1>
      <dl>
        <dt>Version</dt>
        <dd data-testid="version">{info.version}</dd>
        <dt>Machine code</dt>
        <dd data-testid="machine-id">{info.machineId}</dd>
      </dl>
      <p data-testid="vendor-credit">{info.vendorCredit}</p>
    </main>
  );
}
