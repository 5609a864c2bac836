// The page keeps its own preferences in local storage under keys beginning with "lekta.".
// Storage can be disabled or full: a failed read counts as nothing stored, a failed write
// leaves the change to the running page only.

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores a value; answers whether it was kept. */
export function writeStored(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
