// Commands travel as POST requests to the window's ipc: scheme. A 200 answer with JSON is the
// command's value (a large one gzip-compressed, "Content-Encoding: gzip", which the page
// decompresses itself: WebKit does not for a custom scheme), one with application/octet-stream
// its raw bytes; any other status carries the command's error text, which the promise rejects
// with (a string, not an Error).

const ipcBase = "ipc://localhost/";

/** The text of a failure: rejections of `invoke` are already strings. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Calls a native command; resolves with its JSON answer (or bytes), rejects with its error text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(ipcBase + encodeURIComponent(command), {
      method: "POST",
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw errorText(error);
  }
  if (response.status !== 200) throw await response.text();
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await response.arrayBuffer()) as T;
  }
  if (response.headers.get("Content-Encoding") === "gzip" && response.body) {
    response = new Response(response.body.pipeThrough(new DecompressionStream("gzip")));
  }
  return (await response.json()) as T;
}

/**
 * The address under which one of the window's file schemes serves a file: the scheme, the
 * host "localhost", and the whole path encoded as one segment ("asset://localhost/%2Fa%2Fb.jpg").
 */
export function convertFileSrc(path: string, scheme = "asset"): string {
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}
