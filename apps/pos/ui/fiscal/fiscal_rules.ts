// The input rules of the fiscal settings: switching reporting on, and the receipt settings.
import { z } from 'zod';

export const GO_LIVE_MESSAGE = 'Choose a go-live time';
export const PRINT_WAIT_RANGE_MESSAGE = 'Choose between 3 and 10 seconds';

const goLiveAt = z.number({ required_error: GO_LIVE_MESSAGE, invalid_type_error: GO_LIVE_MESSAGE }).int(GO_LIVE_MESSAGE);

export const enableFiscalRules = z.object({
  authority: z.literal('fbr'),
  goLiveAt,
});

export type EnableFiscalInput = z.input<typeof enableFiscalRules>;

export const fiscalSettingsRules = z.object({
  goLiveAt,
  printWaitSeconds: z
    .number({ required_error: 'Enter the print wait', invalid_type_error: 'Enter the print wait' })
    .int('Enter a whole number of seconds')
    .min(3, PRINT_WAIT_RANGE_MESSAGE)
    .max(10, PRINT_WAIT_RANGE_MESSAGE),
  serviceFee: z.boolean(),
});

export type FiscalSettingsInput = z.input<typeof fiscalSettingsRules>;
