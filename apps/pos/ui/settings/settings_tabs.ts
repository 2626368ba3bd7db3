// The tabs of the settings route, in display order, and which of them a user sees on this PC.
// Counters and tax open screens that change shared set-up, so they ask for manage_settings
// again; the counters tab also exists only on the main PC, which is the one that pairs them.
import { hasPermission, type PermissionHolder } from '../data';

export interface SettingsTab {
  key: string;
  path: string;
  /** Shown only when this PC is the main PC. */
  mainPcOnly: boolean;
  /** Shown only to a user with manage_settings, checked again for this tab. */
  recheckManageSettings: boolean;
}

const tab = (key: string, path: string, mainPcOnly = false, recheckManageSettings = false): SettingsTab => ({
  key,
  path,
  mainPcOnly,
  recheckManageSettings,
});

export const SETTINGS_TABS: readonly SettingsTab[] = [
  tab('store', '/app/settings/store'),
  tab('preferences', '/app/settings/preferences'),
  tab('themes', '/app/settings/themes'),
  tab('users', '/app/settings/users'),
  tab('payments', '/app/settings/payment-accounts'),
  tab('printer', '/app/settings/printer'),
  tab('counters', '/app/settings/counters', true, true),
  tab('tax', '/app/settings/tax', false, true),
  tab('backup', '/app/settings/backup'),
  tab('cloud', '/app/settings/cloud'),
  tab('about', '/app/settings/about'),
];

/** The translation key of a tab's label. */
export function settingsTabLabelKey(tab: SettingsTab): string {
  return `settings.nav.${tab.key}`;
}

export function visibleSettingsTabs(isMainPc: boolean, user: PermissionHolder): SettingsTab[] {
  const mayManage = hasPermission(user, 'manage_settings');
  return SETTINGS_TABS.filter((t) => (!t.mainPcOnly || isMainPc) && (!t.recheckManageSettings || mayManage));
}
