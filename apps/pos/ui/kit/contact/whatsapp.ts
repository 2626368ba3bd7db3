// WhatsApp click-to-chat addresses for Pakistani numbers, as people type them.

/** The number in international form without "+", or null when it does not normalise. */
export function toWhatsAppNumber(phone: string | null | undefined): string | null {
  const digits = (phone ?? '').replace(/\D/g, '');
  if (/^03\d{9}$/.test(digits)) return `92${digits.slice(1)}`;
  if (/^923\d{9}$/.test(digits)) return digits;
  if (/^3\d{9}$/.test(digits)) return `92${digits}`;
  return digits.length >= 10 ? digits : null;
}

export function whatsAppChatUrl(text: string, phone?: string | null): string {
  const number = toWhatsAppNumber(phone);
  return `https://wa.me/${number ?? ''}?text=${encodeURIComponent(text)}`;
}
