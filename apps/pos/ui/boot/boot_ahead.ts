// The boot started ahead of the first screen. A page loaded at "/" shows the boot screen, which
// runs the boot; starting it while the page's script still builds the router and renders its
// first frame lets the native side open the store in that time. The first boot screen takes
// the run started ahead instead of starting its own, so a load still boots once.
import { bootApp, type BootCommands } from './boot_app';

let ahead: Promise<string> | null = null;

/** Starts the boot now for the boot screen about to show; its failure is the screen's to show. */
export function startBootAhead(commands?: BootCommands): void {
  if (ahead !== null) return;
  const run = bootApp(commands);
  // Awaited by the boot screen; until then a failure must not count as unhandled.
  run.catch(() => undefined);
  ahead = run;
}

/** The run started ahead, once; every later call (or one with none ahead) runs the boot. */
export function takeBootAhead(): Promise<string> {
  const run = ahead;
  ahead = null;
  return run ?? bootApp();
}
