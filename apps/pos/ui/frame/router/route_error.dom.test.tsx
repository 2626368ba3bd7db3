// @vitest-environment jsdom
// The router's error state: a lazy screen whose script will not load spends the tab's one
// reload, then reaches it without the router reloading the page once more, and the card says
// the generic sentence only once.
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  RouterProvider,
} from '@tanstack/react-router';
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';

import { DomainError } from '../../data';
import { messages } from '../../i18n/i18n';
import { CHUNK_RELOAD_FLAG, screenScript } from '../../kit/chunk_reload';
import { RouteErrorView } from './RouteErrorView';

const GENERIC = 'Something went wrong. Please try again.';

afterEach(() => {
  cleanup();
  sessionStorage.clear();
});

/** A router with one screen at "/screen", opened there. */
function showScreen(Screen: () => never) {
  const root = createRootRoute();
  const router = createRouter({
    routeTree: root.addChildren([createRoute({ getParentRoute: () => root, path: '/screen', component: Screen })]),
    history: createMemoryHistory({ initialEntries: ['/screen'] }),
    defaultErrorComponent: RouteErrorView,
  });
  render(
    <I18nextProvider i18n={messages}>
      <RouterProvider router={router} />
    </I18nextProvider>,
  );
}

describe('route error state', () => {
  // Loaded with the route (the settings screen), or when the screen first renders (the sell screen).
  it.each([
    ['with the route', (Lazy: () => never) => Lazy],
    ['on first render', (Lazy: () => never) => () => <Lazy />],
  ])('takes a screen whose script will not load %s: the tab reloads once, then shows the generic text once', async (_when, screenOf) => {
    // What the browser rejects a dynamic import with when the file cannot be fetched.
    const missing = new TypeError('Failed to fetch dynamically imported module: http://127.0.0.1/assets/SettingsScreen-x.js');
    const showFailing = () => showScreen(screenOf(lazyRouteComponent(screenScript(() => Promise.reject(missing)), 'SettingsScreen') as unknown as () => never) as () => never);

    // The first failure spends the tab's reload (jsdom does not navigate) and shows no card.
    showFailing();
    await waitFor(() => expect(sessionStorage.getItem(CHUNK_RELOAD_FLAG)).toBe('1'));
    expect(screen.queryByRole('alert')).toBeNull();
    cleanup();

    // After the reload the same failure is the route's error state, with no reload of the router's own.
    showFailing();
    const card = await screen.findByRole('alert');
    expect(card.textContent?.split(GENERIC).length).toBe(2);
    expect(Object.keys(sessionStorage).filter((key) => key.startsWith('tanstack_router_reload:'))).toEqual([]);
  });

  it('shows a failure that has its own text under the title', async () => {
    showScreen(() => {
      throw new DomainError('NOT_FOUND', 'Store settings are missing');
    });

    const card = await screen.findByRole('alert');
    expect(card.textContent).toContain(GENERIC);
    expect(card.textContent).toContain('Store settings are missing');
  });
});
