// Texts of the updates card.
export const updates = {
  title: "Updates",
  check: "Check for updates",
  current: "You have the latest version.",
  notConfigured: "Automatic updates are not set up in this build. Kelvo installs updates for you.",
  available: "Version {{version}} is available",
  backupFirst: "A backup is taken first. The app restarts when the update is installed.",
  install: "Back up and install",
  installing: "Installing…",
  downloading: "Downloading… {{percent}}%",
  open: "View",
  counterRestart: "The main PC keeps the backups. This counter restarts when the update is installed.",
  installOnly: "Install",
  notMainVersion: "Version {{version}} is newer than the main PC's {{mainVersion}}. Update the main PC first, then this counter.",
  mainRuns: "The main PC runs version {{version}}. This counter can install that version.",
};
