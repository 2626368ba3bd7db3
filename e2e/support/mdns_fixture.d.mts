export interface MdnsFixture {
  dir: string;
  /** Give it to a program as DBUS_SYSTEM_BUS_ADDRESS. */
  busAddress: string;
  env: { DBUS_SYSTEM_BUS_ADDRESS: string };
  /** Stops both daemons by process id, deletes the namespace and the folder; safe to call twice. */
  stop(): void;
}
/** Why the private responder cannot run on this machine, or null when it can. */
export function mdnsFixtureUnavailable(): string | null;
export function startMdnsFixture(options?: { secondAddress?: string }): MdnsFixture;
