// printHtml: prints one HTML document through the web view's own print dialog, from a hidden
// frame so the screen behind stays as it is. The A4 receipt, the customer statement and the
// report printouts all print this way. Returns at once; the dialog opens a moment later.
//
// The frame takes the focus for the dialog. When printing ends the focus goes back to what had
// it (the "A4" button of an open window, say): left in the frame, the next key, Escape to close
// that window, would go to the frame's document and do nothing.

/** Time for the frame to lay out its document before the dialog is asked for. */
const PRINT_DELAY_MS = 50;
/** Some engines still read the frame just after the dialog closes; it goes a second later. */
const REMOVE_DELAY_MS = 1_000;

export function printHtml(html: string): void {
  const asker = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: 'fixed', width: '0', height: '0', border: '0' });
  document.body.appendChild(frame);

  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  if (!doc || !win) {
    frame.remove();
    return;
  }
  doc.open();
  doc.write(html);
  doc.close();
  // Only while the focus is still in the frame: what the user focused since stays focused.
  const giveFocusBack = () => {
    if (document.activeElement === frame && asker !== null && asker.isConnected) asker.focus();
  };
  // Listened to only now: opening the document drops the listeners its window had.
  win.addEventListener(
    'afterprint',
    () => {
      giveFocusBack();
      setTimeout(() => frame.remove(), REMOVE_DELAY_MS);
    },
    { once: true },
  );
  setTimeout(() => {
    win.focus();
    win.print();
    // Where print() waits for the dialog, printing has ended here; elsewhere afterprint follows.
    giveFocusBack();
  }, PRINT_DELAY_MS);
}
