// The style sheet that lays a chapter out in columns inside the reader's frame. It is put
// into the chapter's head as the element with the id "lekta-layout" and wins over the
// book's own rules where the pagination depends on it.
import type { PageLayout } from "./look";

export const layoutSheetId = "lekta-layout";

/**
 * The column declaration. WebKit makes no column box for a count of 1 with an automatic
 * width (the text would run down out of sight on one page), so a single column is given
 * the text area's width instead.
 */
function columnsValue(layout: PageLayout, width: number): string {
  return layout.columns === 1 ? `${width}px 1` : `auto ${layout.columns}`;
}

/** The sheet for a text area of `width` by `height`, with `gap` between columns (CSS pixels). */
export function layoutStyleSheet(layout: PageLayout, width: number, height: number, gap: number): string {
  const rules = [
    "html { font-size: 16px !important; height: 100% !important; margin: 0 !important; padding: 0 !important; " +
      "overflow: hidden !important; background: none !important; }",
    "body { box-sizing: border-box !important; position: static !important; width: auto !important; " +
      "min-width: 0 !important; max-width: none !important; " +
      `height: ${height}px !important; min-height: 0 !important; max-height: none !important; ` +
      "margin: 0 !important; padding: 0 !important; overflow: visible !important; background: none !important; " +
      `color: ${layout.ink}; line-height: 1.5; columns: ${columnsValue(layout, width)} !important; ` +
      `column-gap: ${gap}px !important; column-fill: auto !important; column-rule: none !important; ` +
      "-webkit-hyphens: auto; hyphens: auto; overflow-wrap: break-word; cursor: auto; -webkit-text-size-adjust: none; }",
    `img, svg { max-width: 100% !important; max-height: ${height}px !important; object-fit: contain; break-inside: avoid; }`,
    // A picture alone in its block sits at the bottom of its line, not on the baseline: the
    // room kept below the baseline would make a page-high picture's line overflow the page,
    // and the column after it would open an empty page.
    "div > :is(img, svg):only-child { vertical-align: bottom; }",
    "table, pre { max-width: 100% !important; }",
    "pre { white-space: pre-wrap !important; }",
    "h1, h2, h3, h4, h5, h6 { break-after: avoid; -webkit-hyphens: none; hyphens: none; }",
    "p { orphans: 2; widows: 2; }",
    `a { color: ${layout.accent}; }`,
  ];
  if (layout.font !== null) {
    rules.push(`body, body :not(pre, code, pre *, code *) { font-family: ${layout.font} !important; }`);
  } else {
    rules.push("html { font-family: Georgia, serif; }");
  }
  if (layout.recolor) {
    rules.push(
      `body, body :not(a, a *, svg *) { color: ${layout.ink} !important; }`,
      `body * { background-color: transparent !important; border-color: ${layout.ink}55 !important; }`,
      `a, a * { color: ${layout.accent} !important; }`,
      "img { filter: brightness(.88); }",
    );
  }
  return rules.join("\n");
}
