// The page's one reading of the fiscal connection (`fiscal_connection`): the stage of the
// shop's set-up with the tax authority, whether it reports to the sandbox, whether it needs the
// maker's help, and the software's registration number. A counter's command asks the main PC.
// Receipts must print whatever happens, so a failed call is null and each field of an answer is
// read on its own: a field of the wrong type reads as its "nothing known" value.
import { nativeCommands } from '../data';

export interface FiscalConnection {
  /** "not_started", "sandbox", "tests_passed", "live", … as the native side words it. */
  stage: string;
  sandbox: boolean;
  needsKelvo: boolean;
  rulebookVersion: number;
  softwareRegistrationNo: string | null;
}

export function fiscalConnectionOf(answer: unknown): FiscalConnection | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  return {
    stage: typeof a.stage === 'string' ? a.stage : 'not_started',
    sandbox: a.sandbox === true,
    needsKelvo: a.needsKelvo === true,
    rulebookVersion: typeof a.rulebookVersion === 'number' && Number.isFinite(a.rulebookVersion) ? a.rulebookVersion : 0,
    softwareRegistrationNo: typeof a.softwareRegistrationNo === 'string' ? a.softwareRegistrationNo : null,
  };
}

/** The connection as the native side answers it, or null when the call fails. */
export async function readFiscalConnection(): Promise<FiscalConnection | null> {
  try {
    return fiscalConnectionOf(await nativeCommands.fiscalConnection());
  } catch {
    return null;
  }
}
