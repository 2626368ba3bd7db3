// After a restore the data under the page has changed: the page starts again from "/", whose
// boot reopens the store. The process itself keeps running.
export function restartPage(): void {
  window.location.assign('/');
}
