// A link that opens an address in the desktop's browser or mail program; when the desktop
// cannot open it, the address (or the given text) is shown instead, to be typed elsewhere.
import { useState, type ReactNode } from "react";
import { appApi } from "../api";

export function OpenLinkButton({ url, shown = url, children }: { url: string; shown?: string; children: ReactNode }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <span className="link-address">{shown}</span>;
  return (
    <button type="button" className="link-button" onClick={() => appApi.openLink(url).catch(() => setFailed(true))}>
      {children}
    </button>
  );
}
