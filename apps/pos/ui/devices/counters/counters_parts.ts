// What the counters screen takes from other areas, handed in by the settings screen that
// shows it: the devices area sits below those areas and never imports them.
import type { ComponentType } from 'react';

import type { DomainContext } from '../../data';
import type { DeviceRow } from '../devices';

/** An open shift as the screen lists it. */
export interface OpenShift {
  id: string;
  deviceId: string | null;
  openedAt: number;
  userName: string;
}

/** A user as the screen names and chooses them. */
export interface ScreenUser {
  id: string;
  name: string;
  role: string;
  isActive: boolean;
}

export interface CountersPageParts {
  /** One PC's printer settings form, saving through the device services. */
  PrinterForm: ComponentType<{ device: DeviceRow; submitLabel: string; billOnlyOption?: boolean; onSaved?(): void | Promise<void>; onCancel?(): void }>;
  /** The close-shift window; the signed-in user closes the shift. */
  CloseShiftDialog: ComponentType<{ shift: { id: string; openedAt: number } | null; onOpenChange(open: boolean): void; onClosed(): void }>;
  /** The store's open shifts, newest first, at most `limit`. */
  listOpenShifts(ctx: DomainContext, limit: number): Promise<OpenShift[]>;
  /** The store's users, inactive ones included. */
  listUsers(ctx: DomainContext): Promise<ScreenUser[]>;
}
