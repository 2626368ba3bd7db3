// The settings tabs this build has a page for, and which tab an address names.
import type { PermissionHolder } from '../../data';
import { visibleSettingsTabs, type SettingsTab } from '../settings_tabs';

export const BUILT_TAB_KEYS: readonly string[] = ['store', 'preferences', 'themes', 'users', 'payments', 'printer', 'counters', 'tax', 'backup', 'cloud', 'about'];

export const FIRST_TAB_PATH = '/app/settings/store';

export function shownSettingsTabs(isMainPc: boolean, user: PermissionHolder): SettingsTab[] {
  return visibleSettingsTabs(isMainPc, user).filter((tab) => BUILT_TAB_KEYS.includes(tab.key));
}

/** The shown tab whose address ends in `segment`, or null. */
export function tabOfSegment(tabs: readonly SettingsTab[], segment: string): SettingsTab | null {
  return tabs.find((tab) => tab.path === `/app/settings/${segment}`) ?? null;
}
