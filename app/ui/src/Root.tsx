import { useCallback, useState } from "react";
import { App } from "./App";
import { currentLanguage, setLanguage, type Language } from "./i18n/language";

/**
 * The page's root. The application is keyed by the language, so choosing another language
 * throws the whole screen tree away and builds it anew with every text in the new language;
 * it then opens on the settings page, where the choice was made.
 */
export function Root() {
  const [language, setRootLanguage] = useState<Language>(currentLanguage);
  const [startOnSettings, setStartOnSettings] = useState(false);

  document.documentElement.lang = language;

  const changeLanguage = useCallback((code: Language) => {
    setLanguage(code);
    setStartOnSettings(true);
    setRootLanguage(code);
  }, []);

  return <App key={language} startOnSettings={startOnSettings} onLanguageChange={changeLanguage} />;
}
