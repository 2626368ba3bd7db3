// The expiry screen's custom number of days, which is also the store's expiry alert. Leaving
// the field (or Enter) with a valid value other than the store's saves it as the approving
// owner; a cancel or a failure puts the store's value back.
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { isApprovalCancelled, useApprovalOrNull } from '../../auth';
import { errorMessage } from '../../data';
import { useAppStore } from '../../kit/store/app_store';
import { requireDomainContext } from '../../kit/store/require_domain_context';
import { useLookup } from '../../kit/translate/use_lookup';
import { updateStorePreferences } from '../../settings';
import { customDaysOf, DEFAULT_ALERT_DAYS } from './expiry_groups';

export interface CustomDays {
  typed: string;
  setTyped(text: string): void;
  /** The days the custom group and the report use now. */
  days: number;
  storeDays: number;
  commit(): Promise<void>;
}

export function useCustomDays(): CustomDays {
  const t = useLookup();
  const approve = useApprovalOrNull();
  const store = useAppStore((s) => s.store);
  const setStore = useAppStore((s) => s.setStore);
  const storeDays = store?.expiryAlertDays ?? DEFAULT_ALERT_DAYS;
  const [typed, setTyped] = useState(String(storeDays));

  useEffect(() => setTyped(String(storeDays)), [storeDays]);

  const commit = async () => {
    const days = customDaysOf(typed, storeDays);
    if (days === storeDays || store === null) {
      setTyped(String(storeDays));
      return;
    }
    try {
      const owner = await approve('store.expiry_days_changed', { expiryAlertDays: days });
      if (owner === null) {
        setTyped(String(storeDays));
        return;
      }
      const saved = await updateStorePreferences(requireDomainContext(), owner, {
        expiryAlertDays: days,
        defaultTaxBps: store.defaultTaxBps,
        invoicePrefix: store.invoicePrefix,
        autoLockMinutes: store.autoLockMinutes,
      });
      setStore(saved);
      toast.success(t('expiry.daysSaved', { days }));
    } catch (failure) {
      setTyped(String(storeDays));
      if (!isApprovalCancelled(failure)) toast.error(errorMessage(failure, t));
    }
  };

  return { typed, setTyped, days: customDaysOf(typed, storeDays), storeDays, commit };
}
