// Asking the native side for a new recovery code at the setup's recovery step. Each call
// replaces the store's code, and overlapping calls may finish in either order, so at most one
// is in flight: a request made while one runs shares its answer.
import { nativeCommands, toServiceError } from '../data';

export type RecoveryCodeRequest = () => Promise<string>;

export function createRecoveryCodeRequest(issue: () => Promise<string>): RecoveryCodeRequest {
  let inFlight: Promise<string> | null = null;
  return () => {
    if (inFlight === null) {
      inFlight = issue()
        .catch((failure: unknown) => {
          throw toServiceError(failure);
        })
        .finally(() => {
          inFlight = null;
        });
    }
    return inFlight;
  };
}

/** The one request the recovery step uses, shared by every showing of the step. */
export const requestRecoveryCode: RecoveryCodeRequest = createRecoveryCodeRequest(() => nativeCommands.issueRecoveryCode());
