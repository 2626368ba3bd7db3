// What the receive dialog holds per line and what it comes to: each line's choice and count,
// whether it is good, the three totals, and why Receive stock is not yet allowed.
import { readWholeText } from '../../kit/format/whole_text';
import { costValue } from '../../stock';
import type { IncomingLine, IncomingPayload, LineDecision } from './incoming_payload';
import type { LineProposal, MatchedBy, ProductChoice } from './line_proposal';
import { readReceivedCount, startingQuantity } from './receive_units';

export type LineChoice = { kind: 'new' } | ({ kind: 'existing'; matchedBy: MatchedBy } & ProductChoice);

export interface LineState {
  line: IncomingLine;
  /** What matching proposed; the picker offers the candidates of an ambiguous line. */
  suggestions: ProductChoice[];
  choice: LineChoice | null;
  /** The line's count as typed: digits, or empty while the field is cleared. */
  qtyText: string;
  /** The field's text while it holds anything but digits; the line keeps its count meanwhile. */
  draft: string | null;
  factor: number;
}

export function initialLineStates(payload: IncomingPayload, proposals: readonly LineProposal[]): LineState[] {
  return payload.lines.map((line, i) => {
    const p = proposals[i]!;
    const start = startingQuantity(line.qtyBase, line.snapshot);
    const base = { line, qtyText: start.qty, draft: null, factor: start.factor };
    if (p.kind === 'new-product') return { ...base, suggestions: [], choice: { kind: 'new' } };
    if (p.kind === 'ambiguous') return { ...base, suggestions: p.candidates, choice: null };
    const { kind: _kind, lineId: _lineId, matchedBy, ...choice } = p;
    return { ...base, suggestions: [choice], choice: { kind: 'existing', matchedBy, ...choice } };
  });
}

/**
 * A text typed into the line's quantity field. Digits (or nothing) are the line's new count; a
 * text with anything else is never cut down to its digits ("-5" is not 5, "2.5" is not 25): the
 * field keeps it and asks for a whole number, and the line keeps its last count.
 */
export function typeReceivedCount(state: LineState, text: string): LineState {
  return readWholeText(text).kind === 'notWhole' ? { ...state, draft: text } : { ...state, qtyText: text, draft: null };
}

/** Some quantity field holds a text that is not the line's count: Receive stock waits for it. */
export function anyDraft(states: readonly LineState[]): boolean {
  return states.some((s) => s.draft !== null);
}

/** The received base quantity, or null while the entry is not a count within what was sent. */
export function receivedBase(state: LineState): number | null {
  const count = readReceivedCount(state.qtyText);
  if (count === null) return null;
  const base = count * state.factor;
  return base <= state.line.qtyBase ? base : null;
}

export interface ReceiveTotals {
  sent: number;
  /** Null while any line is bad. */
  received: number | null;
  loss: number | null;
  receivedBase: number | null;
}

export function receiveTotals(states: readonly LineState[]): ReceiveTotals {
  let sent = 0;
  let received: number | null = 0;
  let base: number | null = 0;
  for (const s of states) {
    sent += costValue(s.line.qtyBase, s.line.unitCostBase);
    const r = receivedBase(s);
    if (r === null || received === null || base === null) {
      received = null;
      base = null;
    } else {
      received += costValue(r, s.line.unitCostBase);
      base += r;
    }
  }
  return { sent, received, loss: received === null ? null : sent - received, receivedBase: base };
}

/** Why Receive stock is held back: lines without a choice first, then lines with a mismatched one. */
export function receiveBlocker(states: readonly LineState[]): { kind: 'choose' | 'matching'; count: number } | null {
  const unchosen = states.filter((s) => s.choice === null).length;
  if (unchosen > 0) return { kind: 'choose', count: unchosen };
  const mismatched = states.filter((s) => s.choice?.kind === 'existing' && !s.choice.unitsCompatible).length;
  if (mismatched > 0) return { kind: 'matching', count: mismatched };
  return null;
}

export function decisionsOf(states: readonly LineState[]): { decisions: Record<string, LineDecision>; received: Record<string, number> } {
  const decisions: Record<string, LineDecision> = {};
  const received: Record<string, number> = {};
  for (const s of states) {
    if (s.choice !== null) {
      decisions[s.line.id] = s.choice.kind === 'new' ? { kind: 'new-product' } : { kind: 'existing-product', productId: s.choice.productId, unitId: s.choice.unitId };
    }
    const r = receivedBase(s);
    if (r !== null) received[s.line.id] = r;
  }
  return { decisions, received };
}
