// Named placeholders in texts: {title}, {n}, {reason}, ...

export type Values = Readonly<Record<string, unknown>>;

/** Matches one placeholder and captures its name. */
export const placeholderPattern = /\{([\p{L}\p{N}_]+)\}/gu;

/** The placeholder names of a text, in order of appearance (repeats included). */
export function placeholderNames(text: string): string[] {
  return Array.from(text.matchAll(placeholderPattern), (match) => match[1]);
}

/** Puts each value in at its placeholder; a placeholder without a value stays as written. */
export function fillPlaceholders(text: string, values: Values = {}): string {
  return text.replace(placeholderPattern, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}
