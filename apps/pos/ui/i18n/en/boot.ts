// Texts of the start-up screen.
export const boot = {
  failed: "The app could not start",
  migrating: "Updating the database…",
  migratingHint: "This can take a minute after an update. Don’t close the app.",
};
