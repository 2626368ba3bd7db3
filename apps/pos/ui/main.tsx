// The page's entry, kept small so that it runs while the browser still parses the screens'
// script: fonts, the style sheet, the reporting of uncaught errors, and at "/" the boot's first
// native commands, whose answers the boot screen's run then finds waiting (on a brand-new
// folder startup makes the store in that time). Then the screens, which the entry document
// fetches beside this script.
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './kit/styles.css';

import { sendBootCommandsAhead } from './boot';
import { listenForClientErrors } from './frame/shell/client_error';
import { DEFAULT_THEME } from './kit/theme/themes';

listenForClientErrors(window);
// Graphite until the store's or the user's theme is known.
document.documentElement.setAttribute('data-qiv-theme', DEFAULT_THEME);

const bootCommands = window.location.pathname === '/' ? sendBootCommandsAhead() : null;

// A failure to load it is an unhandled rejection, which the line above reports.
void import('./app').then(({ renderApp }) => renderApp(bootCommands));
