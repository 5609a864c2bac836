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
  if (response.headers.get("Content-Encoding") === "gzip") response = await decompressed(response);
  return (await response.json()) as T;
}

/**
 * A gzip-compressed answer as it was before compression. The whole body is taken first and
 * decompressed in one piece, which is quicker than decompressing it as it arrives (the web view
 * hands it over in small pieces).
 */
async function decompressed(response: Response): Promise<Response> {
  const packed = new Uint8Array(await response.arrayBuffer());
  const stream = new DecompressionStream("gzip");
  const writer = stream.writable.getWriter();
  // A broken stream fails the reading of the readable side, where the answer is read.
  writer.write(packed).catch(() => undefined);
  writer.close().catch(() => undefined);
  return new Response(stream.readable);
}

/**
 * The address under which one of the window's file schemes serves a file: the scheme, the
 * host "localhost", and the whole path encoded as one segment ("asset://localhost/%2Fa%2Fb.jpg").
 */
export function convertFileSrc(path: string, scheme = "asset"): string {
  return `${scheme}://localhost/${encodeURIComponent(path)}`;
}
