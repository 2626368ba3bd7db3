// Buttons, loading and paging texts every screen shares.
export const common = {
  fileSaved: "Saved {{name}}",
  retry: "Try again",
  loading: "Loading…",
  continue: "Continue",
  next: "Continue",
  back: "Back",
  save: "Save",
  cancel: "Cancel",
  saved: "Saved",
  close: "Close",
  edit: "Edit",
  paging: {
    nav: "List pages",
    showing: "Showing {{from}} to {{to}} of {{total}}",
    first: "First page",
    previous: "Previous page",
    next: "Next page",
    last: "Last page",
  },
};
