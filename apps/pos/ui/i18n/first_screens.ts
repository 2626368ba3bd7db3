// The sections of the message catalogue that the screens before the frame show (boot, first
// run, sign-in and its reset, lock) and the failure texts every screen may show. The page's
// first script holds only these; the whole catalogue comes with the first screen after them.
import { auth } from './en/auth';
import { boot } from './en/boot';
import { common } from './en/common';
import { errors } from './en/errors';
import { firstRun } from './en/first_run';
import type { CatalogueTree } from './catalogue_tree';

export const firstScreensCatalogue = { common, errors, boot, auth, firstRun } satisfies CatalogueTree;
