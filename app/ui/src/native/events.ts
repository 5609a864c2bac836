// Native events reach the page as script calls of `window.__lekta_native.emit(name, payload)`.
// The registry below is the only receiver; listeners live in the page, so listening costs no
// round trip and ends with the page.

export type Unlisten = () => void;
type Handler = (payload: unknown) => void;

interface NativeRegistry {
  emit(name: string, payload: unknown): void;
}

declare global {
  interface Window {
    __lekta_native?: NativeRegistry;
  }
}

const listeners = new Map<string, Set<Handler>>();

function emit(name: string, payload: unknown): void {
  const handlers = listeners.get(name);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`listener of ${name} failed`, error);
    }
  }
}

if (typeof window !== "undefined") window.__lekta_native = { emit };

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const entry: Handler = (payload) => handler(payload as T);
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  handlers.add(entry);
  return () => {
    handlers.delete(entry);
    if (handlers.size === 0 && listeners.get(event) === handlers) listeners.delete(event);
  };
}
