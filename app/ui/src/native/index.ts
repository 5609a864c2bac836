// The page's only transport to the native side. Nothing outside this folder knows how
// commands, events and dialogs travel.

/** Calls a native command; resolves with its JSON answer (or bytes), rejects with its error text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  void command;
  void args;
  throw new Error("native bridge not available");
}

export type Unlisten = () => void;

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  void event;
  void handler;
  return () => {};
}
