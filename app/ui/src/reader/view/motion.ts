// Whether the page may animate elements: the platform must have element animations and
// the user must not have asked for reduced motion.

export function motionAllowed(element: Element): boolean {
  if (typeof element.animate !== "function") return false;
  try {
    return !(window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false);
  } catch {
    return true;
  }
}
