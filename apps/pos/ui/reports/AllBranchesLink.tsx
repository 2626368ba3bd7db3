// The header's "All branches" button: for an owner whose store is linked to the cloud and whose
// app knows the owner dashboard's address, it opens that address in the system browser.
import { ExternalLink } from 'lucide-react';
import { toast } from 'sonner';

import { errorMessage, shellCalls } from '../data';
import { useAppStore } from '../kit/store/app_store';
import { useCloudStatus } from '../kit/store/cloud_status';
import { useLookup } from '../kit/translate/use_lookup';
import { Button } from '../kit/ui/Button';

export function AllBranchesLink() {
  const t = useLookup();
  const isOwner = useAppStore((s) => s.session?.role === 'owner');
  const url = useAppStore((s) => s.appInfo?.ownerWebUrl ?? '');
  const { status } = useCloudStatus();
  if (!isOwner || url === '' || status?.linked !== true) return null;
  const open = () => {
    shellCalls.openUrl(url).catch((failure: unknown) => toast.error(errorMessage(failure, t)));
  };
  return (
    <Button variant="secondary" size="sm" onClick={open}>
      <ExternalLink size={14} aria-hidden="true" />
      {t('reports.screen.allBranches')}
    </Button>
  );
}
