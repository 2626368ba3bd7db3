// The switch of FBR reporting. Off: the shop's NTN (a new one is saved with the store details
// first) and the go-live time, then the owner's approval; switching on also links this PC to
// the cloud when it is not linked yet, since reports travel through the cloud. On: the go-live
// time and the switch back off, which always asks for the owner's PIN.
import { useEffect, useState, type FormEvent } from 'react';

import { isApprovalCancelled, useOwnerApproval } from '../../auth';
import { DomainError, DomainErrorCode, errorMessage, nativeCommands } from '../../data';
import { FormError, LoadingLine } from '../../kit/forms/PageStates';
import { placeFailure } from '../../kit/forms/form_failure';
import { requireSignedIn } from '../../kit/forms/signed_in';
import { formatDateTime } from '../../kit/format/datetime';
import { appStore, useAppStore } from '../../kit/store/app_store';
import { readCloudStatus } from '../../kit/store/cloud_status';
import { useLookup } from '../../kit/translate/use_lookup';
import { Button } from '../../kit/ui/Button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../kit/ui/Card';
import { TextField } from '../../kit/ui/TextField';
import { useFiscalSettings } from '../fiscal_hooks';
import { enableFiscalReporting, disableFiscalReporting } from '../fiscal_settings_writes';
import { GO_LIVE_MESSAGE } from '../fiscal_rules';
import { localMinuteMs, localMinuteText } from './local_minute';
import { detailsWithNtn, type TaxPageParts } from './tax_page_parts';

export interface EnableCardProps {
  parts: TaxPageParts;
  /** After reporting was switched on or off. */
  onSwitched(): void;
}

export function EnableCard({ parts, onSwitched }: EnableCardProps) {
  const t = useLookup();
  const { settings, settled, refresh } = useFiscalSettings();
  const switched = () => {
    refresh();
    onSwitched();
  };
  return (
    <Card>
      <CardHeader>
        <CardTitle>{t('fiscal.enable.title')}</CardTitle>
      </CardHeader>
      <CardContent>
        {settings === null && !settled ? (
          <LoadingLine />
        ) : settings?.authority === 'fbr' ? (
          <ReportingOn goLiveAt={settings.goLiveAt} onSwitched={switched} />
        ) : (
          <ReportingOff parts={parts} onSwitched={switched} />
        )}
      </CardContent>
    </Card>
  );
}

function ReportingOn({ goLiveAt, onSwitched }: { goLiveAt: number | null; onSwitched(): void }) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const switchOff = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const owner = await requestApproval({ action: 'fiscal.disabled' });
      await disableFiscalReporting(requireSignedIn().ctx, owner);
      onSwitched();
    } catch (e) {
      if (!isApprovalCancelled(e)) setError(errorMessage(e, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col items-start gap-3">
      <CardDescription>{t('fiscal.enable.on')}</CardDescription>
      <p>
        {t('fiscal.enable.goLive')}: {goLiveAt === null ? t('fiscal.status.never') : formatDateTime(goLiveAt)}
      </p>
      <Button variant="secondary" loading={busy} onClick={() => void switchOff()}>
        {t('fiscal.enable.disable')}
      </Button>
      <FormError text={error} />
    </div>
  );
}

/** Links this PC to the cloud when it is not linked; reporting works without, so failures are dropped. */
async function linkCloudIfNeeded(): Promise<void> {
  try {
    const status = readCloudStatus(await nativeCommands.cloudStatus());
    if (status !== null && !status.linked) await nativeCommands.cloudLink();
  } catch {
    // The cloud page offers the link again.
  }
}

const FORM_FIELDS = ['ntn', 'goLiveAt'];

function ReportingOff({ parts, onSwitched }: { parts: TaxPageParts; onSwitched(): void }) {
  const t = useLookup();
  const requestApproval = useOwnerApproval();
  const storeNtn = useAppStore((s) => s.store?.ntn ?? '');
  const [ntn, setNtn] = useState(storeNtn);
  const [ntnTouched, setNtnTouched] = useState(false);
  const [goLive, setGoLive] = useState(() => localMinuteText(Date.now()));
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!ntnTouched) setNtn(storeNtn);
  }, [storeNtn, ntnTouched]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setFieldErrors({});
    setFormError(null);
    const goLiveAt = localMinuteMs(goLive);
    if (Number.isNaN(goLiveAt)) {
      setFieldErrors({ goLiveAt: GO_LIVE_MESSAGE });
      return;
    }
    setBusy(true);
    try {
      const owner = await requestApproval({ action: 'fiscal.enabled' });
      const { ctx } = requireSignedIn();
      const typed = ntn.trim();
      const stored = appStore.getState().store;
      if (typed !== '' && typed !== (stored?.ntn ?? '')) {
        if (stored === null) throw new DomainError(DomainErrorCode.NOT_FOUND, 'Store settings are missing');
        appStore.getState().setStore(await parts.saveStoreDetails(ctx, owner, detailsWithNtn(stored, typed)));
        setNtnTouched(false);
      }
      await enableFiscalReporting(ctx, owner, { authority: 'fbr', goLiveAt });
      await linkCloudIfNeeded();
      onSwitched();
    } catch (e) {
      if (isApprovalCancelled(e)) return;
      const placed = placeFailure(e, FORM_FIELDS, t);
      setFieldErrors(placed.fieldErrors);
      setFormError(placed.formError);
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} noValidate className="flex max-w-md flex-col gap-4">
      <CardDescription>{t('fiscal.enable.off')}</CardDescription>
      <TextField
        id="fiscal-ntn"
        label={t('fiscal.enable.ntn')}
        hint={t('fiscal.enable.ntnHint')}
        value={ntn}
        error={fieldErrors.ntn}
        onValue={(value) => {
          setNtnTouched(true);
          setNtn(value);
        }}
      />
      <TextField
        id="fiscal-go-live"
        type="datetime-local"
        label={t('fiscal.enable.goLive')}
        hint={t('fiscal.enable.goLiveHint')}
        value={goLive}
        error={fieldErrors.goLiveAt}
        onValue={setGoLive}
      />
      <FormError text={formError} />
      <div>
        <Button type="submit" loading={busy}>
          {t('fiscal.enable.enable')}
        </Button>
      </div>
    </form>
  );
}
