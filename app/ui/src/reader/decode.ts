// Turning the bytes of a book document into text, honouring the encoding it declares.

const sniffLength = 1024;
const xmlDeclarationEncoding = /^<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([A-Za-z0-9_-]+)\1/i;
const metaCharset = /<meta\b[^>]*?\bcharset\s*=\s*["']?([A-Za-z0-9_-]+)/i;

/** The encoding a document names in its XML declaration or a meta element, if any. */
function declaredEncoding(head: string): string | null {
  const firstMarkup = head.indexOf("<");
  if (firstMarkup >= 0) {
    const declaration = xmlDeclarationEncoding.exec(head.slice(firstMarkup));
    if (declaration) return declaration[2];
  }
  return metaCharset.exec(head)?.[1] ?? null;
}

/** A decoder for `label`, or null when the platform does not know the encoding. */
function decoderFor(label: string): TextDecoder | null {
  try {
    const decoder = new TextDecoder(label);
    // The declaration was found by reading the bytes as ASCII, so they cannot be UTF-16;
    // a document that says so anyway is read as UTF-8, as browsers do.
    return decoder.encoding.startsWith("utf-16") ? null : decoder;
  } catch {
    return null;
  }
}

/** Decodes the bytes of a document inside a book into its text. */
export function decodeBookText(bytes: Uint8Array): string {
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);

  const head = new TextDecoder("windows-1252").decode(bytes.subarray(0, sniffLength));
  const label = declaredEncoding(head);
  const decoder = (label !== null && decoderFor(label)) || new TextDecoder("utf-8");
  return decoder.decode(bytes);
}
