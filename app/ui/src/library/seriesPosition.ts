// Reading a typed position in a series: empty gives none, the first comma counts as a decimal
// point, and the rest is the web platform's own conversion of a text to a number.
import { translate } from "../i18n";

export type SeriesPosition = { ok: true; value: number | null } | { ok: false; error: string };

export function parseSeriesPosition(typed: string): SeriesPosition {
  const text = typed.trim();
  if (text === "") return { ok: true, value: null };
  const value = Number(text.replace(",", "."));
  if (!Number.isFinite(value) || value < 0) {
    return { ok: false, error: translate('"{typed}" is not a position in a series. Use a number such as 2 or 2.5.', { typed: text }) };
  }
  return { ok: true, value };
}
