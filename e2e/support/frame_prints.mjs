// The page's printouts in browser tests: an init script that records what each hidden print
// frame holds when it asks for the print dialog, instead of opening the dialog. The frame still
// takes the focus as it does for a real dialog. Read the records from `window.__framePrints`.

/** Pass to `page.addInitScript`; runs in the page. */
export function recordFramePrints() {
  window.__framePrints = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        // After the frame's document is written, before the print dialog is asked for.
        if (node instanceof HTMLIFrameElement) {
          setTimeout(() => {
            node.contentWindow.print = () => window.__framePrints.push(node.contentDocument?.body?.innerText ?? '');
          }, 0);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}
