import { describe, expect, it } from 'vitest';

import { validateInput } from '../../data';
import { TransferDraftInput, TransferLineInput } from './transfer_inputs';

const refusal = (schema: Parameters<typeof validateInput>[0], input: unknown) => {
  try {
    validateInput(schema, input);
  } catch (error) {
    return (error as { details: { fieldErrors: Record<string, string[]> } }).details.fieldErrors;
  }
  return null;
};

describe('transfer inputs', () => {
  it('trims a draft and fills its defaults', () => {
    expect(validateInput(TransferDraftInput, { toStoreId: '  s-lhr ', note: ' <script>x</script> ' })).toEqual({
      toStoreId: 's-lhr',
      toStoreName: '',
      note: '<script>x</script>',
    });
  });

  it.each([
    ['a branch of spaces', { toStoreId: '   ' }, { toStoreId: ['Choose a branch'] }],
    ['no branch', {}, { toStoreId: ['Choose a branch'] }],
    ['a branch id of 65', { toStoreId: 'x'.repeat(65) }, { toStoreId: ['String must contain at most 64 character(s)'] }],
    ['a branch name of 121', { toStoreId: 's', toStoreName: 'n'.repeat(121) }, { toStoreName: ['Branch name is too long'] }],
    ['a note of 201 once trimmed', { toStoreId: 's', note: ` ${'n'.repeat(201)} ` }, { note: ['Note is too long'] }],
  ])('refuses %s', (_name, input, want) => {
    expect(refusal(TransferDraftInput, input)).toEqual(want);
  });

  it('keeps a branch name of 120 and a note of 200 once trimmed', () => {
    expect(refusal(TransferDraftInput, { toStoreId: 'x'.repeat(64), toStoreName: `${'n'.repeat(120)}  `, note: ` ${'n'.repeat(200)}` })).toBeNull();
  });

  it.each([
    ['1,000,001', { batchId: 'b', qtyBase: 1_000_001 }, { qtyBase: ['Quantity must be at most 1,000,000'] }],
    ['0', { batchId: 'b', qtyBase: 0 }, { qtyBase: ['Quantity must be at least 1'] }],
    ['1.5', { batchId: 'b', qtyBase: 1.5 }, { qtyBase: ['Quantity must be a whole number'] }],
    ['a text quantity', { batchId: 'b', qtyBase: '3' }, { qtyBase: ['Quantity must be a whole number'] }],
    ['no batch', { batchId: '', qtyBase: 3 }, { batchId: ['Choose a batch'] }],
  ])('refuses a line of %s', (_name, input, want) => {
    expect(refusal(TransferLineInput, input)).toEqual(want);
  });

  it('takes a line of 1 and of 1,000,000', () => {
    expect(refusal(TransferLineInput, { batchId: 'b', qtyBase: 1 })).toBeNull();
    expect(refusal(TransferLineInput, { batchId: 'b', qtyBase: 1_000_000 })).toBeNull();
  });
});
