// Every change in the product dialog runs as the owner who approved it. This asks for the approval
// with the change's action name and details and runs the change as that owner; a cancelled
// approval runs nothing and answers null. Failures of the change reach the caller.
import { useCallback } from 'react';

import { useApprovalOrNull } from '../../auth';
import type { SessionUser } from '../../kit/store/session_user';

export type RunApproved = <T>(
  action: string,
  details: Record<string, unknown>,
  run: (owner: SessionUser) => Promise<T>,
) => Promise<{ value: T } | null>;

export function useApproved(): RunApproved {
  const approve = useApprovalOrNull();
  return useCallback<RunApproved>(
    async (action, details, run) => {
      const owner = await approve(action, details);
      if (owner === null) return null;
      return { value: await run(owner) };
    },
    [approve],
  );
}
