// Texts of counters and their link to the main PC.
export const counters = {
  banner: {
    reconnecting: "Reconnecting to the main PC…",
    detail: "Sales are paused on this counter; the cart is kept.",
    nextTry: "Next try in {{count}} s",
    tryNow: "Try now",
    details: "Details",
  },
  pill: {
    connected: "{{deviceName}} · Main PC connected",
    unreachable: "Main PC unreachable",
  },
  blocked: {
    updateTitle: "Update this counter",
    updateTo: "Update this counter to version {{version}}, the version the main PC runs.",
    updateMainFirst: "The main PC runs an older version than this counter. Update the main PC first, then restart this counter.",
  },
  managed: {
    title: "Managed on the main PC",
    updates: "Update the main PC first, then each counter. Every PC must run the same version.",
    backup: "Backups are made and kept on the main PC. Back up now makes one there; restoring and copying to a USB drive are done on the main PC.",
  },
  sell: {
    cartRestored: "The unfinished cart was restored.",
  },
};
