export interface UpdaterSetting {
  endpoint: string;
  pubkey: string;
  caFile: string;
}
export interface UpdateFeed {
  /** The test setting that points a test build's updater at this feed. */
  updaterSetting(): UpdaterSetting;
  /** The paths requested so far, in order. */
  paths(): string[];
  close(): Promise<void>;
}
export function startUpdateFeed(options: {
  version: string;
  notes?: string;
  installer?: Buffer | null;
  withLength?: boolean;
}): Promise<UpdateFeed>;
