// Whether the transfers right is worth offering: only a PC linked to the cloud whose business
// has other branches. Nothing is asked on a counter or without the link.
import { useEffect, useState } from 'react';

import { useCloudLinked } from '../../kit/store/cloud_status';
import { useAppStore } from '../../kit/store/app_store';
import { hasOtherBranches } from './other_branches';

export function useTransfersOffered(): { cloudLinked: boolean; otherBranches: boolean } {
  const ctx = useAppStore((s) => s.ctx);
  const isCounter = useAppStore((s) => s.lanMode === 'counter');
  const cloudLinked = useCloudLinked() && !isCounter;
  const [otherBranches, setOtherBranches] = useState(false);

  useEffect(() => {
    if (ctx === null || !cloudLinked) {
      setOtherBranches(false);
      return;
    }
    let gone = false;
    hasOtherBranches(ctx).then(
      (found) => !gone && setOtherBranches(found),
      () => !gone && setOtherBranches(false),
    );
    return () => {
      gone = true;
    };
  }, [ctx, cloudLinked]);

  return { cloudLinked, otherBranches };
}
