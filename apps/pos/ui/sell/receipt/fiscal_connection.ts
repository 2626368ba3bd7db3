// The two facts of the fiscal connection that receipts print: whether the store reports to the
// tax authority's sandbox, and this software's registration number with the authority. Asked
// of the main PC each time a receipt is made. The command fails on a counter and before the
// fiscal profile exists; a receipt must still print then, so any failure, or a reply of an
// unexpected shape, reads as "not sandboxed" and "no number".
import { z } from 'zod';

import { nativeCommands } from '../../data';

const SandboxReply = z.object({ sandbox: z.boolean() });
const RegistrationReply = z.object({ softwareRegistrationNo: z.string().nullable() });

async function fiscalConnectionReply(): Promise<unknown> {
  try {
    return await nativeCommands.fiscalConnection();
  } catch {
    return null;
  }
}

export async function fiscalSandbox(): Promise<boolean> {
  const reply = SandboxReply.safeParse(await fiscalConnectionReply());
  return reply.success && reply.data.sandbox;
}

export async function softwareRegistrationNo(): Promise<string | null> {
  const reply = RegistrationReply.safeParse(await fiscalConnectionReply());
  return reply.success ? reply.data.softwareRegistrationNo : null;
}
