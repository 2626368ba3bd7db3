// The main area of a route whose screen belongs to an area that is not part of the program yet:
// the frame and the route's guard work, and the area stays empty.
export function EmptyArea() {
  return <div className="min-h-full" />;
}
