// Opens a WhatsApp chat with `text` through the shell's opener, which the caller hands in
// (screens reach the shell only through the data layer's calls).
import { whatsAppChatUrl } from './whatsapp';

export type OpenUrl = (url: string) => Promise<unknown>;

export function openWhatsAppChat(openUrl: OpenUrl, text: string, phone?: string | null): Promise<unknown> {
  return openUrl(whatsAppChatUrl(text, phone));
}
