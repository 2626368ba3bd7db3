// Texts of the diagnostics box on the About page.
export const diagnostics = {
  title: "Send diagnostics to Kelvo",
  subtitle: "Saves a small file with the app's logs and health summary (never your sales, customers or passwords) to attach on WhatsApp or email.",
  create: "Save diagnostics file",
  chooseFolder: "Choose where to save the diagnostics file",
  saved: "Diagnostics file saved",
  send: "Open WhatsApp",
  message: "Diagnostics for {{store}} (Machine ID {{machineId}}). The file is attached: {{file}}",
};
