// The stand-in backend's accounts: device logins, the password sign-in with its tokens, the
// enrolment that issues a store's login, and the signed tax rule book. Tokens expire by the
// stand-in's own clock, which a test moves forward; a store keeps one active login, and the
// logins it had before answer DEVICE_INACTIVE. Other models ask `signedIn` who sent a request.
import { randomBytes } from 'node:crypto';

export const signInPath = '/auth/v1/token';
export const enrolPath = '/functions/v1/enrol_device';
export const taxRulesPath = '/functions/v1/tax_rules';
const defaultLifetimeSecs = 3600;

const accounts = new WeakMap(); // stand-in → its accounts

const token = () => randomBytes(24).toString('base64url');

/** The request's body when it is a JSON object, else null. */
export function jsonBody(request) {
  try {
    const body = JSON.parse(request.body);
    return body !== null && typeof body === 'object' && !Array.isArray(body) ? body : null;
  } catch {
    return null;
  }
}

function bearer(request) {
  const header = request.headers.find(([name]) => name.toLowerCase() === 'authorization');
  const match = header ? /^Bearer (.*)$/.exec(header[1]) : null;
  return match ? match[1] : null;
}

function apikey(request) {
  const header = request.headers.find(([name]) => name.toLowerCase() === 'apikey');
  return header ? header[1] : null;
}

// The sign-in and the enrolment carry the anonymous key as their bearer.
const carriesAnonBearer = (request) => apikey(request) !== null && bearer(request) === apikey(request);

/**
 * Who sent a signed-in request: `{ login }`, or `{ answer }` to give instead (401 for a missing,
 * unknown or expired token, 403 DEVICE_INACTIVE for a login another enrolment replaced).
 */
export function signedIn(standIn, request) {
  const state = accounts.get(standIn);
  const entry = state.tokens.get(bearer(request) ?? '');
  if (!entry || entry.expiresAt <= state.now()) return { answer: { status: 401, json: { message: 'token expired' } } };
  const login = state.logins.get(entry.email);
  if (!login.active) {
    return {
      answer: {
        status: 403,
        json: { error: 'DEVICE_INACTIVE', message: 'another computer is linked to this store' },
      },
    };
  }
  return { login };
}

/**
 * A signed-in request whose body must be one JSON object: {answer} to send back when it is not
 * (401, or 400 naming `what`), else {login, body}.
 */
export function signedInObject(standIn, request, what) {
  const who = signedIn(standIn, request);
  if (who.answer) return who;
  let body;
  try {
    body = JSON.parse(request.body);
  } catch {
    return { answer: { status: 400, json: { message: `${what} is not JSON` } } };
  }
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    return { answer: { status: 400, json: { message: `${what} is not an object` } } };
  }
  return { login: who.login, body };
}

export function accountsModel(standIn) {
  let clockOffsetMs = 0;
  let lifetimeSecs = defaultLifetimeSecs; // null: no "expires_in" in the answer
  let nextEnrolmentStore = null;
  let signedTaxRules = null;
  let enrolled = 0;
  const state = {
    logins: new Map(), // email → { deviceId, email, password, storeId, active }
    tokens: new Map(), // token → { email, storeId, expiresAt }
    now: () => Date.now() + clockOffsetMs,
  };
  accounts.set(standIn, state);

  const addLogin = ({ storeId, email, password, deviceId = `device-${randomBytes(4).toString('hex')}` }) => {
    for (const other of state.logins.values()) if (other.storeId === storeId) other.active = false;
    const login = { deviceId, email, password, storeId, active: true };
    state.logins.set(email, login);
    return { deviceId, email, password, storeId };
  };

  standIn.handle(signInPath, (request) => {
    if (request.method !== 'POST' || request.queryParams.get('grant_type') !== 'password') return undefined;
    if (!carriesAnonBearer(request)) return { status: 401, json: { message: 'the anonymous key is the bearer of a sign-in' } };
    const body = jsonBody(request);
    const login = body && state.logins.get(body.email);
    if (!login || login.password !== body.password) {
      return { status: 400, json: { error_description: 'wrong email or password' } };
    }
    const issued = token();
    const lifetimeMs = (lifetimeSecs ?? defaultLifetimeSecs) * 1000;
    state.tokens.set(issued, { email: login.email, storeId: login.storeId, expiresAt: state.now() + lifetimeMs });
    return { json: lifetimeSecs === null ? { access_token: issued } : { access_token: issued, expires_in: lifetimeSecs } };
  });

  standIn.handle(enrolPath, (request) => {
    if (request.method !== 'POST') return undefined;
    if (!carriesAnonBearer(request)) return { status: 401, json: { message: 'the anonymous key is the bearer of an enrolment' } };
    const body = jsonBody(request);
    const storeId = nextEnrolmentStore ?? (typeof body?.storeId === 'string' ? body.storeId : null);
    nextEnrolmentStore = null;
    if (storeId === null) return { status: 422, json: { message: 'storeId is required' } };
    enrolled += 1;
    return {
      json: addLogin({
        storeId,
        email: `device-${enrolled}-${randomBytes(3).toString('hex')}@stand-in.test`,
        password: randomBytes(16).toString('hex'),
      }),
    };
  });

  standIn.handle(taxRulesPath, (request) => {
    if (request.method !== 'GET') return undefined;
    const who = signedIn(standIn, request);
    if (who.answer) return who.answer;
    if (signedTaxRules === null) return { status: 404, json: { message: 'no tax rule book yet' } };
    return { json: { signed: signedTaxRules } };
  });

  // Control calls, for native tests through the control port as for Node tests.
  standIn.addCall('addLogin', addLogin);
  standIn.addCall('logins', () => [...state.logins.values()].map((login) => ({ ...login })));
  standIn.addCall('advanceClock', (ms) => {
    clockOffsetMs += Number(ms);
    return clockOffsetMs;
  });
  standIn.addCall('setTokenLifetime', (secs) => {
    lifetimeSecs = secs === null ? null : Number(secs);
  });
  standIn.addCall('scriptEnrolmentStore', (storeId) => {
    nextEnrolmentStore = storeId;
  });
  standIn.addCall('setTaxRules', (signed) => {
    signedTaxRules = signed;
  });
  standIn.addCall('issuedTokens', () => [...state.tokens.keys()]);
}
