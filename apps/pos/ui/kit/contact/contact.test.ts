import { describe, expect, it } from 'vitest';

import { splitCreditLine } from './credit_line';
import { toWhatsAppNumber, whatsAppChatUrl } from './whatsapp';

describe('small frame rules', () => {
  it.each([
    ['0300-1234567', '923001234567'],
    ['300 1234567', '923001234567'],
    ['+92 300 1234567', '923001234567'],
    ['00923001234567', '00923001234567'],
    ['12345', null],
    [null, null],
  ])('toWhatsAppNumber(%s) is %s', (phone, number) => {
    expect(toWhatsAppNumber(phone)).toBe(number);
  });

  it('puts the text in the chat address, URL-encoded', () => {
    expect(whatsAppChatUrl('Reset for A & B', '03001234567')).toBe('https://wa.me/923001234567?text=Reset%20for%20A%20%26%20B');
  });

  it('splits the credit line at middle dots, dropping empty pieces', () => {
    expect(splitCreditLine(' Quorvex by Kelvo ·  · 0300 1234567 ')).toEqual(['Quorvex by Kelvo', '0300 1234567']);
  });
});
