// Settings > Store & branding: the shop's details and how its receipts look.
import { toast } from 'sonner';

import { useLookup } from '../../kit/translate/use_lookup';
import { PageHeading } from '../../kit/forms/PageHeading';
import { StoreDetailsForm } from './StoreDetailsForm';

export function StorePage() {
  const t = useLookup();
  return (
    <div className="flex flex-col gap-5">
      <PageHeading title={t('settings.store.title')} subtitle={t('settings.store.subtitle')} />
      <StoreDetailsForm submitLabel={t('common.save')} onSaved={() => void toast.success(t('settings.store.saved'))} />
    </div>
  );
}
