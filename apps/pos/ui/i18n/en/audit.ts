// Texts of the audit log: each action's name and, where it has one, its sentence.
export const audit = {
  action: {},
  sentence: {},
};
