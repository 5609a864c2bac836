// Translation of the page's texts at the moment they are shown.
import { currentLanguage, type Language } from "./language";
import { lookupText } from "./lookup";
import { fillPlaceholders, type Values } from "./placeholders";
import { platform, type Platform } from "./platform";

/**
 * Shortcuts are written with "⌘"; on Linux and Windows they read "Ctrl " ("Strg " in German),
 * and "⌘↩" reads as "Ctrl Enter".
 */
export function shortcutText(text: string, language: Language = currentLanguage(), on: Platform = platform): string {
  if (on === "mac") return text;
  const control = language === "de" ? "Strg " : "Ctrl ";
  return text.replaceAll("⌘↩", "⌘Enter").replaceAll("⌘", control);
}

/** An English text in the current language, with its shortcuts and placeholders filled in. */
export function translate(text: string, values?: Values): string {
  const language = currentLanguage();
  return fillPlaceholders(shortcutText(lookupText(text, language).text, language), values);
}

const pluralRules = new Map<Language, Intl.PluralRules>();
const numberFormats = new Map<Language, Intl.NumberFormat>();

function rulesFor(language: Language): Intl.PluralRules {
  let rules = pluralRules.get(language);
  if (!rules) pluralRules.set(language, (rules = new Intl.PluralRules(language)));
  return rules;
}

function numberFormatFor(language: Language): Intl.NumberFormat {
  let format = numberFormats.get(language);
  if (!format) numberFormats.set(language, (format = new Intl.NumberFormat(language)));
  return format;
}

/**
 * A text with plural forms separated by "|", chosen for `count`: the first form for the
 * category "one", the second for "few", the last for every other. {n} is the count as the
 * language writes numbers, unless `values` gives n itself.
 */
export function translatePlural(text: string, count: number, values?: Values): string {
  const language = currentLanguage();
  const found = lookupText(text, language);
  const forms = found.text.split("|");
  const category = rulesFor(found.translated ? language : "en").select(count);
  const form =
    category === "one" ? forms[0] : category === "few" ? forms[Math.min(1, forms.length - 1)] : forms[forms.length - 1];
  return fillPlaceholders(form, { n: numberFormatFor(language).format(count), ...values });
}
