// The sender's state as the page reads `fiscal_token_status`: the two members count only when
// they have their type, so an older answer, a counter's refusal or a damaged one holds nothing back.
import { describe, expect, it } from 'vitest';

import { fiscalSenderOf } from './fiscal_sender';

describe('fiscalSenderOf', () => {
  it.each([
    ['an answer without the members', { pausedReason: null, present: true, sandbox: false }, { checkingConnection: false, unreportable: 0 }],
    ['both told', { checkingConnection: true, pausedReason: null, present: true, sandbox: true, unreportable: 20 }, { checkingConnection: true, unreportable: 20 }],
    ['members of the wrong type', { checkingConnection: 'true', unreportable: '3' }, { checkingConnection: false, unreportable: 0 }],
    ['a count that is no count', { unreportable: 2.5 }, { checkingConnection: false, unreportable: 0 }],
    ['no object', null, { checkingConnection: false, unreportable: 0 }],
  ])('%s', (_name, answer, sender) => {
    expect(fiscalSenderOf(answer)).toEqual(sender);
  });
});
