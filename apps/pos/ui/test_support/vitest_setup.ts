// Runs before every test file. Screen tests over the real program wait for its answers with the
// testing library's findBy queries and waitFor; on a loaded machine an answer can take seconds,
// so they wait as long as HOST_WAIT does.
import { configure } from '@testing-library/dom';

import { loadWholeCatalogue } from '../i18n/i18n';
import { HOST_WAIT } from './host_wait';

configure({ asyncUtilTimeout: HOST_WAIT.timeout });
// Screens and services under test find every text, as they do in the page once past the first
// screens.
await loadWholeCatalogue();
