// Text made safe to place in an HTML document, in element content and in quoted attributes
// alike. Every printout we build as HTML (the A4 receipt, statements, report printouts) passes
// each inserted text through here, so a name such as "A&B <Pharma>" prints as written.

const ENTITIES: Readonly<Record<string, string>> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => ENTITIES[ch]);
}
