// The catalogue lookup as a plain function for errorMessage and texts with arguments.
import { useTranslation } from 'react-i18next';

import type { Translate } from '../../data';
import type { MessageArgs } from '../../i18n/i18n';

export type Lookup = Translate & ((key: string, args?: MessageArgs) => string);

export function useLookup(): Lookup {
  const { t } = useTranslation();
  return t as unknown as Lookup;
}
