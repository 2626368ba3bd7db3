// The two facts of the fiscal connection that receipts print: whether the store reports to the
// tax authority's sandbox, and this software's registration number with the authority. Asked
// each time a receipt is made (a counter's command asks the main PC). A receipt must still
// print when the command fails or answers oddly, so that reads as "not sandboxed" and "no number".
import { readFiscalConnection } from '../../fiscal';

export async function fiscalSandbox(): Promise<boolean> {
  return (await readFiscalConnection())?.sandbox === true;
}

export async function softwareRegistrationNo(): Promise<string | null> {
  return (await readFiscalConnection())?.softwareRegistrationNo ?? null;
}
