// The links to the product's terms of use and privacy policy, in the page's language. When the
// desktop cannot open a page, its address is shown instead so it can be typed elsewhere.
import { useState } from "react";
import { appApi } from "../api";
import { currentLanguage, translate } from "../i18n";

const productSite = "https://lekta.app";

export type LegalPage = "terms" | "privacy";

const labels: Record<LegalPage, string> = { terms: "Terms of use", privacy: "Privacy policy" };

export function legalPageUrl(page: LegalPage, language: string = currentLanguage()): string {
  return `${productSite}/${language}/${page}`;
}

export function LegalLink({ page }: { page: LegalPage }) {
  const [failed, setFailed] = useState(false);
  const url = legalPageUrl(page);
  if (failed) return <span className="legal-address">{url}</span>;
  return (
    <button type="button" className="link-button" onClick={() => appApi.openLink(url).catch(() => setFailed(true))}>
      {translate(labels[page])}
    </button>
  );
}

export function LegalLinks() {
  return (
    <span className="legal-links">
      <LegalLink page="terms" /> <LegalLink page="privacy" />
    </span>
  );
}
