// A shop on one machine for LAN tests: a main PC with a store whose hub serves on 127.0.0.1 (any
// free port), and counters, each a program in a sandbox of its own (so a PC of its own to the
// main PC), paired through the real commands as a person pairs them: the counter identifies the
// main PC at its address, the owner reads a code on the main PC, the counter pairs with both.
// Optionally through the fault proxy. Later LAN tests build on these helpers.
import { startHost } from '../host-launcher.mjs';
import { startFaultProxy } from './fault_proxy.mjs';
import { runSteps, setUpStore, uuidV7 } from './store.mjs';

/** The hub's status on a main PC; throws unless it serves. */
async function servingStatus(host) {
  const status = await host.invoke('lan_status');
  if (status?.mode !== 'main' || !status.listening || !status.port) {
    throw new Error(`the main PC's hub does not serve: ${JSON.stringify(status)}`);
  }
  return status;
}

/** Opens the store of a main PC made earlier on this sandbox, which starts its hub. */
async function openStore(host) {
  const started = await host.invoke('startup');
  if (started.status !== 'ready') throw new Error(`the main PC's store did not open: ${JSON.stringify(started)}`);
  return started.storeId;
}

/**
 * Starts a main PC: with `browser`, a finished store with its users (store.mjs's setUpStore,
 * `store` its options); without, a store as the first-run choice makes it (its id, then the start).
 * Answers { host, storeId, lanPort, address, setUp (setUpStore's answer or null), restart(), close() }.
 */
export async function startMainHost({ browser, store = {}, hostOptions = {} } = {}) {
  const host = await startHost(hostOptions);
  try {
    let setUp = null;
    let storeId;
    if (browser) {
      setUp = await setUpStore(host, browser, store);
      storeId = setUp.storeId;
    } else {
      if ((await host.invoke('startup')).status !== 'noStore') throw new Error('the main PC is not new');
      await runSteps(host, [{ sql: "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)", params: [uuidV7()], expectChanges: 1 }]);
      storeId = await openStore(host);
    }
    const main = { host, storeId, setUp, lanPort: 0, address: '' };
    const serving = async () => {
      main.lanPort = (await servingStatus(main.host)).port;
      main.address = `127.0.0.1:${main.lanPort}`;
    };
    await serving();
    Object.assign(main, {
      /** Stops the program and starts it again on its sandbox; its hub comes back on a new port. */
      async restart() {
        await main.host.stop();
        main.host = await startHost({ ...hostOptions, dirs: main.host.dirs });
        await openStore(main.host);
        await serving();
        return main;
      },
      async close() {
        await main.host.stop();
        main.host.cleanup();
      },
    });
    return main;
  } catch (e) {
    await host.stop();
    host.cleanup();
    throw e;
  }
}

/**
 * Pairs the program `counter` with the main PC through the real commands: lan_identify of the
 * address (the main PC's, or `address`, e.g. a fault proxy's), a code from lan_pairing_code on
 * the main PC, whose fingerprint must be the one identified, then lan_pair. Answers lan_pair's
 * CounterStatus; throws the command's error.
 */
export async function pairCounter(counter, main, { deviceName, address = main.address }) {
  const identified = await counter.invoke('lan_identify', { address });
  const code = await main.host.invoke('lan_pairing_code');
  if (identified.fingerprint !== code.fingerprint) {
    throw new Error(`the counter sees ${identified.fingerprint} at ${address}, the main PC shows ${code.fingerprint}`);
  }
  return counter.invoke('lan_pair', { address, certSha256: identified.certSha256, code: code.code, deviceName });
}

/**
 * Starts a new PC in a sandbox of its own, lets it see it has no store (as the first-run screen
 * does) and pairs it with the main PC as `deviceName`, at `address` when given.
 * Answers { host, deviceName, address, paired (lan_pair's CounterStatus), restart(), close() }.
 */
export async function startCounterHost(main, { deviceName, address = main.address, hostOptions = {} }) {
  const host = await startHost(hostOptions);
  try {
    const first = await host.invoke('startup');
    if (first.status !== 'noStore') throw new Error(`a new counter PC should have no store: ${JSON.stringify(first)}`);
    const paired = await pairCounter(host, main, { deviceName, address });
    const counter = { host, deviceName, address, paired };
    Object.assign(counter, {
      /** Stops the program and starts it again on its sandbox, where it starts as a counter. */
      async restart() {
        await counter.host.stop();
        counter.host = await startHost({ ...hostOptions, dirs: counter.host.dirs });
        return counter;
      },
      async close() {
        await counter.host.stop();
        counter.host.cleanup();
      },
    });
    return counter;
  } catch (e) {
    await host.stop();
    host.cleanup();
    throw e;
  }
}

/**
 * A main PC and counters named `counters` ("Till 1", …), paired one after another; with
 * `throughProxy`, the counters reach the main PC through one fault proxy in front of its hub.
 * Answers { main, proxy (or null), counters, close() }; close stops everything, safe on a
 * half-made shop.
 */
export async function startLanHosts({ counters = ['Till 1'], throughProxy = false, browser, store, hostOptions = {} } = {}) {
  const shop = {
    main: null,
    proxy: null,
    counters: [],
    async close() {
      await Promise.all(shop.counters.map((c) => c.close()));
      await shop.proxy?.stop();
      await shop.main?.close();
    },
  };
  try {
    shop.main = await startMainHost({ browser, store, hostOptions });
    if (throughProxy) shop.proxy = await startFaultProxy({ main: shop.main.host, upstreamPort: shop.main.lanPort });
    for (const deviceName of counters) {
      const address = shop.proxy?.address ?? shop.main.address;
      shop.counters.push(await startCounterHost(shop.main, { deviceName, address, hostOptions }));
    }
    return shop;
  } catch (e) {
    await shop.close();
    throw e;
  }
}
