// The page's router: the route table of frame/shell/routes.ts as TanStack routes. The frame, the
// settings, the wizard and the other areas' screens load on first use; a guarded screen shows
// only to a user with its permission; the signed-out screens wait for the boot.
import {
  createRootRoute,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
  useNavigate,
} from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';

import { validateBootSearch } from '../../boot';
import { screenScript } from '../../kit/chunk_reload';
import { LiveSalesButton } from '../shell/ui/LiveSalesButton';
import { APP_ROUTES, FORBIDDEN_FALLBACK_PATH, LIVE_SALES_PATH, validateSearchQ } from '../shell/routes';
import { lockSession } from '../shell/ui/session_actions';
import { PendingView } from './PendingView';
import { bootFirst } from './boot_first';
import { BootRoute, ForgotRoute, LockRoute, LoginRoute, StartRoute } from './public_routes';
import { RootLayout } from './RootLayout';
import { RouteErrorView } from './RouteErrorView';
import { loadPairPage, loadSellScreen, loadSetupScreen, loadShell } from './screen_scripts';
import { useReplaceTo } from './use_replace_to';
import { withPermission } from './with_permission';

const SELL_PATH = '/app/sell';
const CUSTOMERS_PATH = '/app/customers';
const SETTINGS_PATH = '/app/settings';
const CASH_BOOK_PATH = '/app/cash';
const SETTINGS_FIRST_TAB = '/app/settings/store';
const EXPENSES_PATH = '/app/expenses';
const INVENTORY_PATH = '/app/inventory';
const EXPIRY_PATH = '/app/expiry';
const PURCHASES_PATH = '/app/purchases';
const REPORTS_PATH = '/app/reports';
const TRANSFERS_PATH = '/app/transfers';

const LazyAppShell = lazyRouteComponent(screenScript(loadShell), 'AppShell');
const LazySetupScreen = lazyRouteComponent(screenScript(loadSetupScreen), 'SetupScreen');
const LazySellScreen = lazyRouteComponent(screenScript(loadSellScreen), 'SellScreen');
const LazyPairPage = lazyRouteComponent(screenScript(loadPairPage), 'PairPage');
const LazyLiveSalesScreen = lazyRouteComponent(
  screenScript(() => import('../../sell/live/LiveSalesScreen')),
  'LiveSalesScreen',
);
const LazyCustomersPage = lazyRouteComponent(screenScript(() => import('../../sell/customers/CustomersPage')), 'CustomersPage');
const LazyExpensesPage = lazyRouteComponent(screenScript(() => import('../../backoffice/expenses/ExpensesPage')), 'ExpensesPage');
const LazyCashBookPage = lazyRouteComponent(screenScript(() => import('../../backoffice/cash-book/CashBookPage')), 'CashBookPage');
const LazyInventoryPage = lazyRouteComponent(screenScript(() => import('../../inventory/list/InventoryPage')), 'InventoryPage');
const LazyExpiryScreen = lazyRouteComponent(screenScript(() => import('../../inventory/expiry/ExpiryScreen')), 'ExpiryScreen');
const LazyPurchasesPage = lazyRouteComponent(screenScript(() => import('../../backoffice/purchases/PurchasesPage')), 'PurchasesPage');
const LazyTransfersPage = lazyRouteComponent(screenScript(() => import('../../transfers/pages/TransfersPage')), 'TransfersPage');
const LazyReportsScreen = lazyRouteComponent(screenScript(() => import('../../reports/ReportsScreen')), 'ReportsScreen');
const LazySettingsScreen = lazyRouteComponent(
  screenScript(() => import('../../settings/pages/SettingsScreen')),
  'SettingsScreen',
);

/** An address the page does not know goes back to the boot, which picks the right screen. */
function UnknownAddress() {
  const navigate = useNavigate();
  useEffect(() => {
    void navigate({ to: '/', replace: true });
  }, [navigate]);
  return null;
}

const rootRoute = createRootRoute({ component: RootLayout, notFoundComponent: UnknownAddress });

const publicRoutes = [
  createRoute({ getParentRoute: () => rootRoute, path: '/', component: BootRoute, validateSearch: validateBootSearch }),
  createRoute({ getParentRoute: () => rootRoute, path: '/start', component: StartRoute }),
  createRoute({ getParentRoute: () => rootRoute, path: '/login', component: bootFirst('/login', LoginRoute) }),
  createRoute({ getParentRoute: () => rootRoute, path: '/forgot', component: bootFirst('/forgot', ForgotRoute) }),
  createRoute({ getParentRoute: () => rootRoute, path: '/lock', component: LockRoute }),
  // Loaded with the route (and on preload); the first-run screen fetches it ahead.
  createRoute({ getParentRoute: () => rootRoute, path: '/pair', component: Object.assign(PairRoute, { preload: LazyPairPage.preload }) }),
];

function PairRoute() {
  return <LazyPairPage navigate={useReplaceTo()} />;
}

const setupRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/setup',
  component: Object.assign(() => <LazySetupScreen step={undefined} />, { preload: LazySetupScreen.preload }),
});

const setupStepRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: '/setup/$step',
  component: Object.assign(SetupStepScreen, { preload: LazySetupScreen.preload }),
});

function SetupStepScreen() {
  const { step } = setupStepRoute.useParams();
  return <LazySetupScreen step={step} />;
}

// The frame's script loads with the route (and on preload); a failed load is the route's error.
const appRoute = createRoute({ getParentRoute: () => rootRoute, path: '/app', component: LazyAppShell });

const appIndexRoute = createRoute({
  getParentRoute: () => appRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ to: FORBIDDEN_FALLBACK_PATH, replace: true });
  },
});

/** The children of "/app" built from their rows of the route table, each screen loaded on first use. */
const AREA_SCREENS: ReadonlyMap<string, () => ReactNode> = new Map([
  [REPORTS_PATH, ReportsRouteScreen],
  [TRANSFERS_PATH, TransfersRouteScreen],
]);

function TransfersRouteScreen() {
  return <LazyTransfersPage />;
}

function ReportsRouteScreen() {
  return <LazyReportsScreen />;
}

// The table's other rows have routes of their own below.
const areaRoutes = APP_ROUTES.flatMap((route) => {
  const screen = AREA_SCREENS.get(route.path);
  if (screen === undefined) return [];
  return [
    createRoute({
      getParentRoute: () => appRoute,
      path: route.path.slice('/app/'.length),
      component: withPermission(route.permission, screen),
      ...(route.searchQ === true ? { validateSearch: validateSearchQ } : {}),
    }),
  ];
});

const sellRoute = createRoute({
  getParentRoute: () => appRoute,
  path: SELL_PATH.slice('/app/'.length),
  // Unlike the settings screen's, this script is not waited for before the route shows: sign-in
  // lands here, and the frame (its sidebar and keys) comes up at once while the pending view
  // stands in for the screen until its script is in. A failed load is still the route's error.
  component: withPermission('sell', SellRouteScreen),
});

function SellRouteScreen() {
  return <LazySellScreen liveSalesButton={<LiveSalesButton />} />;
}

const liveSalesRoute = createRoute({
  getParentRoute: () => appRoute,
  path: LIVE_SALES_PATH.slice('/app/'.length),
  // No permission at the route: the screen itself tells who may watch. Its lock is the frame's,
  // so that leaving the screen afterwards finds the session locked and writes no second row.
  component: Object.assign(LiveSalesRouteScreen, { preload: LazyLiveSalesScreen.preload }),
});

function LiveSalesRouteScreen() {
  return <LazyLiveSalesScreen onLock={lockSession} />;
}

const customersRoute = createRoute({
  getParentRoute: () => appRoute,
  path: CUSTOMERS_PATH.slice('/app/'.length),
  validateSearch: validateSearchQ,
  // Loaded like the sell screen's: the frame shows at once, the pending view until the script is in.
  component: withPermission('manage_customers', CustomersRouteScreen),
});

function CustomersRouteScreen() {
  const { q } = customersRoute.useSearch();
  return <LazyCustomersPage q={q} />;
}

const expensesRoute = createRoute({
  getParentRoute: () => appRoute,
  path: EXPENSES_PATH.slice('/app/'.length),
  // Like the settings screen's, the script loads with the route (and on preload).
  component: Object.assign(withPermission('manage_expenses', ExpensesRouteScreen), { preload: LazyExpensesPage.preload }),
});

function ExpensesRouteScreen() {
  return <LazyExpensesPage />;
}

const cashBookRoute = createRoute({
  getParentRoute: () => appRoute,
  path: CASH_BOOK_PATH.slice('/app/'.length),
  // Reachable while the store uses shifts (the sidebar hides it then): the screen says why it is
  // idle. Like the expenses screen's, the script loads with the route (and on preload).
  component: Object.assign(withPermission('manage_expenses', CashBookRouteScreen), { preload: LazyCashBookPage.preload }),
});

function CashBookRouteScreen() {
  return <LazyCashBookPage />;
}

const inventoryRoute = createRoute({
  getParentRoute: () => appRoute,
  path: INVENTORY_PATH.slice('/app/'.length),
  validateSearch: validateSearchQ,
  // A cashier may look up stock here; every change on the screen asks for an owner's approval.
  // Loaded like the customers page's.
  component: withPermission('lookup_stock', InventoryRoute),
});

function InventoryRoute() {
  const { q } = inventoryRoute.useSearch();
  return <LazyInventoryPage q={q} />;
}

const expiryRoute = createRoute({
  getParentRoute: () => appRoute,
  path: EXPIRY_PATH.slice('/app/'.length),
  component: withPermission('adjust_stock', ExpiryRouteScreen),
});

function ExpiryRouteScreen() {
  return <LazyExpiryScreen />;
}

const purchasesRoute = createRoute({
  getParentRoute: () => appRoute,
  path: PURCHASES_PATH.slice('/app/'.length),
  // F3 lands here from anywhere: loaded like the customers page's, the frame at once and the
  // pending view until the script is in.
  component: withPermission('manage_purchases', PurchasesRouteScreen),
});

function PurchasesRouteScreen() {
  return <LazyPurchasesPage />;
}

const settingsRoute = createRoute({
  getParentRoute: () => appRoute,
  path: 'settings',
  beforeLoad: ({ location }) => {
    if (location.pathname === SETTINGS_PATH || location.pathname === `${SETTINGS_PATH}/`) {
      throw redirect({ to: SETTINGS_FIRST_TAB, replace: true });
    }
  },
});

const settingsTabRoute = createRoute({
  getParentRoute: () => settingsRoute,
  path: '$tab',
  // The screen's script loads with the route (and on preload), so the pending view and a failed
  // load are the router's.
  component: Object.assign(withPermission('manage_settings', SettingsTabScreen), { preload: LazySettingsScreen.preload }),
});

function SettingsTabScreen() {
  const { tab } = settingsTabRoute.useParams();
  return <LazySettingsScreen tab={tab} />;
}

const routeTree = rootRoute.addChildren([
  ...publicRoutes,
  setupRoute,
  setupStepRoute,
  appRoute.addChildren([
    appIndexRoute,
    sellRoute,
    liveSalesRoute,
    customersRoute,
    expensesRoute,
    cashBookRoute,
    inventoryRoute,
    expiryRoute,
    purchasesRoute,
    ...areaRoutes,
    settingsRoute.addChildren([settingsTabRoute]),
  ]),
]);

export function createAppRouter() {
  return createRouter({
    routeTree,
    defaultPreload: 'viewport',
    defaultPreloadStaleTime: 0,
    defaultPendingMs: 150,
    defaultPendingMinMs: 300,
    defaultPendingComponent: PendingView,
    defaultErrorComponent: RouteErrorView,
  });
}
