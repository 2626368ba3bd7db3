// What the pairing form checks before anything is sent, and where a refused pairing's text goes.
// The rule messages are catalogue keys: the form looks them up as it shows them.
import { z } from 'zod';

import { ADDRESS_INVALID_KEY, MAIN_ADDRESS_PATTERN } from './main_address';

const CODE_INVALID_KEY = 'counters.pair.codeInvalid';
const NAME_INVALID_KEY = 'counters.pair.nameInvalid';

/**
 * Six digits, or the six as the main PC shows them: three, a space (or a dash), three. Any other
 * spacing is refused rather than guessed at.
 */
const PAIRING_CODE_PATTERN = /^\d{3}[ -]?\d{3}$/;

/** The longest code text the field takes: the shown form "226 503". */
export const PAIRING_CODE_MAX_LENGTH = 7;

/** The three inputs, each checked on its trimmed text; the code is sent as its six digits. */
export const pairFormSchema = z.object({
  address: z.string().trim().regex(MAIN_ADDRESS_PATTERN, ADDRESS_INVALID_KEY),
  code: z
    .string()
    .trim()
    .regex(PAIRING_CODE_PATTERN, CODE_INVALID_KEY)
    .transform((code) => code.replace(/[ -]/, '')),
  deviceName: z.string().trim().min(2, NAME_INVALID_KEY).max(40, NAME_INVALID_KEY),
});

export type PairFormValues = z.input<typeof pairFormSchema>;
export type PairField = keyof PairFormValues;

export type PairFormCheck =
  | { ok: true; values: z.output<typeof pairFormSchema> }
  | { ok: false; fieldKeys: Partial<Record<PairField, string>> };

/** The trimmed values, or the catalogue key of the first broken rule of each input. */
export function checkPairForm(values: PairFormValues): PairFormCheck {
  const result = pairFormSchema.safeParse(values);
  if (result.success) return { ok: true, values: result.data };
  const fieldKeys: Partial<Record<PairField, string>> = {};
  for (const issue of result.error.issues) fieldKeys[issue.path[0] as PairField] ??= issue.message;
  return { ok: false, fieldKeys };
}

/**
 * The input under which a refused pairing's code is shown, and the catalogue key of its text.
 * A timeout and a wrong server get texts of their own: at this step the user needs to know the
 * code may have been used, or was never sent.
 */
export const PAIR_ERROR_FIELDS: Readonly<Record<string, { field: PairField; key: string }>> = {
  LAN_UNREACHABLE: { field: 'address', key: 'errors.LAN_UNREACHABLE' },
  LAN_TIMED_OUT: { field: 'address', key: 'counters.pair.timedOut' },
  LAN_WRONG_SERVER: { field: 'address', key: 'counters.pair.wrongServer' },
  LAN_BAD_CODE: { field: 'code', key: 'errors.LAN_BAD_CODE' },
  LAN_TOO_MANY_ATTEMPTS: { field: 'code', key: 'errors.LAN_TOO_MANY_ATTEMPTS' },
  LAN_NAME_TAKEN: { field: 'deviceName', key: 'errors.LAN_NAME_TAKEN' },
};
