export { languageNames, chooseLanguage, currentLanguage, setLanguage, isSupported, type Language } from "./language";
export { translate, translatePlural, shortcutText } from "./translate";
export { translateError, errorPatterns } from "./translateError";
export { fillPlaceholders } from "./placeholders";
export { platform, platformOf, type Platform } from "./platform";
export * from "./addressTexts";
