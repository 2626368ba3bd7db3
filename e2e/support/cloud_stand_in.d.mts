/**
 * One scripted answer. At most one body field; without one the body is empty. Played in this
 * order: the hang (until released), the delay, then the drop or the answer.
 */
export interface ScriptedAnswer {
  /** 200 by default. */
  status?: number;
  /** Further headers (Content-Length is set from the body). */
  headers?: Record<string, string>;
  /** A JSON body (Content-Type application/json). */
  json?: unknown;
  /** A text body, as UTF-8. */
  text?: string;
  /** Exact bytes, two hex digits each. */
  hex?: string;
  /** A JSON string literal of exactly this many bytes, quotes included (at least 2). */
  size?: number;
  /** The body `notUtf8Body`: a JSON object whose string holds the bytes 0xFF 0xFE. */
  notUtf8?: boolean;
  /** The body `portalPageBody` (text/html): a captive portal's page in place of the answer. */
  portalPage?: boolean;
  /** Waits this long before answering (or dropping). */
  delayMs?: number;
  /** Reads the request, then closes the connection without an answer. */
  drop?: boolean;
  /** Holds the request until `release()`. */
  hang?: boolean;
  /** The next this many requests get this answer (1 by default). */
  times?: number;
}

/** A request as the stand-in received it. */
export interface RecordedRequest {
  method: string;
  /** Path and query, as sent. */
  url: string;
  /** Without the query. */
  path: string;
  /** [name, value] in arrival order, names as the client wrote them. */
  headers: [string, string][];
  /** The body as UTF-8 text (bytes that are not UTF-8 as U+FFFD). */
  body: string;
  /** The exact body bytes. */
  bodyHex: string;
  /** Which TLS connection carried it (1, 2, …, in the order they opened). */
  connection: number;
}

/** What a model's handler receives: the logged request, its query read, its exact bytes. */
export interface HandledRequest extends RecordedRequest {
  queryParams: URLSearchParams;
  bytes: Buffer;
}

export type Handler = (request: HandledRequest) => ScriptedAnswer | undefined | Promise<ScriptedAnswer | undefined>;

export interface CloudStandIn {
  /** The base address, e.g. "https://127.0.0.1:40123" (no trailing "/"). */
  url: string;
  port: number;
  /** The test CA to trust (a test build's `cloud.caFile`). */
  caFile: string;
  proxyPort: number;
  /** The CONNECT proxy's address, e.g. "http://127.0.0.1:40124". */
  proxyUrl: string;

  /** What `startHost` needs to point a test build here: QIV_CLOUD_URL and QIV_CLOUD_ANON_KEY (the expected key, else a test one), and `cloud.caFile`. */
  hostOptions(options?: { anonKey?: string }): {
    env: { QIV_CLOUD_URL: string; QIV_CLOUD_ANON_KEY: string };
    settings: { cloud: { caFile: string } };
  };

  /** The next requests to `path` (without the query) get these answers, in order, after any already queued. */
  script(path: string, ...answers: ScriptedAnswer[]): void;
  /** Scripted answers not yet given, by path. */
  pendingScripts(): Record<string, number>;
  /** Lets the hanging requests (of `path`, or all) go on to their answers; answers how many. */
  release(path?: string | null): number;
  /** Requests hanging now. */
  hanging(): number;
  requests(): RecordedRequest[];
  /** Resolves with the requests (to `path`, or all) once there are at least `count`; rejects after `timeoutMs` (60 s). */
  waitForRequests(count: number, options?: { path?: string | null; timeoutMs?: number }): Promise<RecordedRequest[]>;
  /** Connections whose TLS handshake completed. */
  connections(): number;
  /** Each CONNECT target asked of the proxy, e.g. "127.0.0.1:40123". */
  connectTargets(): string[];
  /** The `apikey` every request must carry from now on (401 otherwise); null: none checked. */
  expectAnonKey(key: string | null): void;
  /** Forgets scripts, hanging requests (dropped), the log, the connection count and the CONNECT targets. */
  reset(): void;

  /** A model's endpoint: answers `path` when no script does; undefined gives 404. */
  handle(path: string, handler: Handler): void;
  /** Makes a model's function callable through the control port as `name`. */
  addCall(name: string, fn: (...args: any[]) => unknown): void;
  /**
   * Runs a framework or model call by name, as the control port does. The accounts model's:
   * addLogin({storeId, email, password, deviceId?}) (the store's earlier logins become inactive),
   * logins(), advanceClock(ms) (the stand-in's clock, by which tokens expire), setTokenLifetime(secs | null)
   * ("expires_in" of later sign-ins; null leaves it out), scriptEnrolmentStore(storeId) (the next
   * enrolment's store), setTaxRules(signedText), issuedTokens(). The push model's: poisonRow(table, id)
   * (every batch holding that row is refused with 422), clearPoison(), setSyncInterval(secs | null),
   * holdNextPushAnswers(n) / dropNextPushAnswers(n) (the rows applied, the answer held until release()
   * or the connection dropped), storeRows(storeId) (the store's copy), appliedRows().
   */
  call(name: string, ...args: unknown[]): Promise<unknown>;
  /** Stops both servers, dropping every connection; safe to call twice. */
  close(): Promise<void>;
}

export const cloudStandInCaFile: string;
export const notUtf8Body: Buffer;
/** The HTML page `{ portalPage: true }` answers. */
export const portalPageBody: Buffer;
/** The echo model's path: answers {"id": the request's id, "method"}, the id from the JSON body or the query. */
export const echoPath: string;
/** Checks an answer and makes it ready to play; throws TypeError on a mistake. */
export function normaliseAnswer(answer: ScriptedAnswer): unknown;
/** Starts the stand-in; `anonKey` is the `apikey` every request must carry (none checked when null). */
export function startCloudStandIn(options?: { anonKey?: string | null }): Promise<CloudStandIn>;
