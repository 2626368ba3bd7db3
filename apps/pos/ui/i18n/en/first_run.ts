// Texts of the first-run choice on a PC without a store.
export const firstRun = {
  title: "Welcome to Quorvex",
  subtitle: "This PC has no pharmacy yet. Choose how to use it.",
  setUpStore: "Set up a store here",
  setUpStoreHint: "Use this PC as the pharmacy's main computer. You will create the owner account next.",
  pairCounter: "Pair this PC as a counter",
  pairCounterHint: "Connect this PC to the main computer of a pharmacy that is already set up.",
};
