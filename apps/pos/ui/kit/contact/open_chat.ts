// Opens a WhatsApp chat with `text` through the shell's opener. openWhatsAppChat takes the
// opener from the caller (the sign-in screens get it handed in); shareToChat uses the shell's.
import { shellCalls } from '../../data';
import { whatsAppChatUrl } from './whatsapp';

export type OpenUrl = (url: string) => Promise<unknown>;

export function openWhatsAppChat(openUrl: OpenUrl, text: string, phone?: string | null): Promise<unknown> {
  return openUrl(whatsAppChatUrl(text, phone));
}

/** Shares `text` in a chat with `phone` (or with no one chosen) through the shell's opener. */
export function shareToChat(text: string, phone?: string | null): Promise<unknown> {
  return openWhatsAppChat(shellCalls.openUrl, text, phone);
}
