// The boot's first native commands, sent by the page's first small script while the browser
// still parses the rest of the page: app_info and startup together, then lan_mode once startup
// has answered (startup starts the main PC's hub, and only then is this PC "main"). The boot
// takes each answer once through the table this returns; any later call asks afresh, so a
// second boot in the same page sees the native side as it is then.
import { nativeCommands } from '../data/commands';
import type { BootCommands } from './boot_app';

type Command<K extends keyof BootCommands> = BootCommands[K];

/** The first call answers `ahead`; every later one sends the command again. */
function answeredOnce<K extends keyof BootCommands>(ahead: ReturnType<Command<K>>, command: Command<K>): Command<K> {
  let pending: ReturnType<Command<K>> | null = ahead;
  // Until the boot awaits it, a failure must not count as an unhandled rejection.
  ahead.catch(() => undefined);
  return (() => {
    const answer = pending;
    pending = null;
    return answer ?? command();
  }) as Command<K>;
}

/** Sends the boot's first commands now; the table answers the boot with their replies. */
export function sendBootCommandsAhead(commands: BootCommands = nativeCommands): BootCommands {
  const info = commands.appInfo();
  const startup = commands.startup();
  const lanMode = startup.then(() => commands.lanMode());
  return {
    ...commands,
    appInfo: answeredOnce<'appInfo'>(info, commands.appInfo),
    startup: answeredOnce<'startup'>(startup, commands.startup),
    lanMode: answeredOnce<'lanMode'>(lanMode, commands.lanMode),
  };
}
