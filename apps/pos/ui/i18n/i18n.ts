// Text lookup over the message catalogue. Keys are dot paths whose segments may themselves
// contain dots (approval and audit action codes); "{{name}}" is replaced by the argument
// unescaped (React escapes when rendering) and stays as written when the argument is absent;
// a `count` argument picks the "_one" or "_other" key; a key that does not exist answers its
// path, or the default text when one is given.
// The page starts with the first screens' sections only; the whole catalogue is added before
// any screen after them shows (loadWholeCatalogue, awaited with every screen's script).
import i18next, { type i18n as I18n } from 'i18next';

import type { CatalogueTree } from './catalogue_tree';
import { firstScreensCatalogue } from './first_screens';

export type MessageArgs = Record<string, unknown> & { defaultValue?: string; count?: number };

export function createMessages(catalogue: CatalogueTree): I18n {
  const instance = i18next.createInstance();
  void instance.init({
    lng: 'en',
    fallbackLng: 'en',
    defaultNS: 'translation',
    ns: ['translation'],
    resources: { en: { translation: catalogue } },
    initAsync: false,
    keySeparator: '.',
    // One namespace: a ':' in a key or a default text is never a namespace prefix.
    nsSeparator: false,
    returnNull: false,
    interpolation: { escapeValue: false },
    // Keep "{{name}}" as written when the argument is absent, even when passed as undefined.
    missingInterpolationHandler: (_text: string, match: RegExpExecArray) => match[0],
  });
  return instance;
}

/** The page's catalogue instance, handed to React through I18nextProvider in main.tsx. */
// A tree of its own: adding the whole catalogue extends the instance's tree, never the sections'.
export const messages: I18n = createMessages({ ...firstScreensCatalogue });

let wholeCatalogue: Promise<void> | null = null;

/**
 * Adds the whole catalogue to `messages`, once; a failed load is tried again on the next call.
 * The texts already there are the same texts, so nothing shown changes.
 */
export function loadWholeCatalogue(): Promise<void> {
  wholeCatalogue ??= import('./catalogue').then(
    ({ en }) => void messages.addResourceBundle('en', 'translation', en, true, true),
    (failure: unknown) => {
      wholeCatalogue = null;
      throw failure;
    },
  );
  return wholeCatalogue;
}

type Lookup = (key: string, args?: MessageArgs) => string;

/** Looks a text up outside React (services, formats, toasts). */
export function translate(key: string, args?: MessageArgs, instance: I18n = messages): string {
  return (instance.t as unknown as Lookup)(key, args);
}

/** The text of a failure code, with the generic sentence for codes the catalogue lacks. */
export function errorCodeText(code: string, instance: I18n = messages): string {
  return translate(`errors.${code}`, { defaultValue: translate('errors.generic', undefined, instance) }, instance);
}
