// The owner's approval of a restore, asked once per dialog: a later attempt in the same dialog
// reuses the approving owner. A restore that needs approval on a screen without an approval
// provider fails (its text is the generic one).
import { useState } from 'react';

import { useOptionalOwnerApproval } from '../auth';

/** Answers the approving owner's id, null when no approval is required; rejects when the prompt is closed. */
export function useRestoreApproval(required: boolean): (details: Record<string, unknown>) => Promise<string | null> {
  const request = useOptionalOwnerApproval();
  const [approvalId, setApprovalId] = useState<string | null>(null);
  return async (details) => {
    if (!required) return null;
    if (approvalId !== null) return approvalId;
    if (request === null) throw new Error('OwnerApprovalProvider is missing');
    const owner = await request({ action: 'backup.restore', details });
    setApprovalId(owner.id);
    return owner.id;
  };
}
