// Runs before every test file. Screen tests over the real program wait for its answers with the
// testing library's findBy queries and waitFor; on a loaded machine an answer can take seconds,
// so they wait as long as HOST_WAIT does.
import { configure } from '@testing-library/dom';

import { HOST_WAIT } from './host_wait';

configure({ asyncUtilTimeout: HOST_WAIT.timeout });
