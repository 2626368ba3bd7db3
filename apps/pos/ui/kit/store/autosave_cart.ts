// The remembered autosave cart: which held cart the selling screen keeps saving for the
// signed-in user. Forgotten on sign-out so that the next user never continues it.

let remembered: { userId: string; id: string } | null = null;

export function rememberAutosaveCart(userId: string, id: string): void {
  remembered = { userId, id };
}

export function autosaveCartIdFor(userId: string): string | null {
  return remembered !== null && remembered.userId === userId ? remembered.id : null;
}

export function forgetAutosaveCart(): void {
  remembered = null;
}
