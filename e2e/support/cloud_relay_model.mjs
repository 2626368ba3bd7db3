// The stand-in backend's fiscal relay on functions/v1/fiscal_submit, for signed-in, active
// logins only. "submit" remembers each document of a store by (docType, docId) and accepts it
// with a number of its own, the same number when the document comes again (so sending a
// document twice is harmless); "lookup" answers "found" from what it remembers; "status"
// answers the shop's fiscal profile, which a test sets.
//
// Faults come from the stand-in's script queue (a relay kind with its members, a raw body, a
// status, a delay, a dropped connection), which answers before this model; the one fault a
// script cannot make is a lost answer after the relay took the document: loseNextRelayAnswers
// remembers the document, then closes the connection; nor a held one on "submit" alone (the
// "status" polls share the path): holdNextRelayAnswers makes the next submits hang until the
// test releases them, so what the page shows while it waits can be seen.
//
// Control calls: setFiscalProfile(object) (the "status" answer, as given), loseNextRelayAnswers(n),
// holdNextRelayAnswers(n),
// relayDocuments(storeId) (what the store sent, in first-arrival order: {docType, docId,
// fbrInvoiceNo, document, times}).
import { signedInObject } from './cloud_accounts_model.mjs';

export const relayPath = '/functions/v1/fiscal_submit';

// A shop that has not begun registering with the authority.
const defaultProfile = { stage: 'not_started', sandbox: false, needsKelvo: false, rulebookVersion: 0 };

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const refused = (message) => ({ status: 422, json: { message } });

export function relayModel(standIn) {
  const stores = new Map(); // storeId → Map(`${docType}\u0000${docId}` → entry)
  let profile = defaultProfile;
  let issued = 0;
  let loseAnswers = 0;
  let holdAnswers = 0;

  const documentsOf = (storeId) => {
    let docs = stores.get(storeId);
    if (!docs) {
      docs = new Map();
      stores.set(storeId, docs);
    }
    return docs;
  };

  function submit(storeId, document) {
    if (!isObject(document)) return refused('the submit has no document');
    const { docType, docId } = document;
    if ((docType !== 'sale' && docType !== 'return') || typeof docId !== 'string') {
      return refused('the document needs a docType of "sale" or "return" and a docId');
    }
    const docs = documentsOf(storeId);
    const key = `${docType}\u0000${docId}`;
    let entry = docs.get(key);
    if (!entry) {
      issued += 1;
      entry = { docType, docId, fbrInvoiceNo: `FBR-${String(issued).padStart(8, '0')}`, document, times: 0 };
      docs.set(key, entry);
    }
    entry.times += 1;
    if (loseAnswers > 0) {
      loseAnswers -= 1;
      return { drop: true };
    }
    const json = { result: { kind: 'accepted', fbrInvoiceNo: entry.fbrInvoiceNo } };
    if (holdAnswers > 0) {
      holdAnswers -= 1;
      return { json, hang: true };
    }
    return { json };
  }

  function lookup(storeId, docs) {
    if (!Array.isArray(docs)) return refused('the lookup has no docs');
    const known = documentsOf(storeId);
    const found = [];
    for (const doc of docs) {
      const entry = isObject(doc) ? known.get(`${doc.docType}\u0000${doc.docId}`) : undefined;
      if (entry) found.push({ docId: entry.docId, fbrInvoiceNo: entry.fbrInvoiceNo });
    }
    return { json: { found } };
  }

  standIn.handle(relayPath, (request) => {
    if (request.method !== 'POST') return undefined;
    const asked = signedInObject(standIn, request, 'the fiscal request');
    if (asked.answer) return asked.answer;
    const { body } = asked;
    const { storeId } = asked.login;
    switch (body.action) {
      case 'submit':
        return submit(storeId, body.document);
      case 'lookup':
        return lookup(storeId, body.docs);
      case 'status':
        return { json: profile };
      default:
        return { status: 400, json: { message: `unknown action ${JSON.stringify(body.action)}` } };
    }
  });

  // Control calls, for native tests through the control port as for Node tests.
  standIn.addCall('setFiscalProfile', (next) => {
    profile = next;
  });
  standIn.addCall('loseNextRelayAnswers', (count) => {
    loseAnswers = Number(count);
  });
  standIn.addCall('holdNextRelayAnswers', (count) => {
    holdAnswers = Number(count);
  });
  standIn.addCall('relayDocuments', (storeId) => [...(stores.get(storeId)?.values() ?? [])].map((entry) => ({ ...entry })));
}
