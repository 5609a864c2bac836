import { AppFrame } from "./frame/AppFrame";
import type { Language } from "./i18n/language";

export interface AppProps {
  /** Open on the settings page (after the language was changed there). */
  startOnSettings: boolean;
  onLanguageChange: (language: Language) => void;
}

export function App({ startOnSettings, onLanguageChange }: AppProps) {
  return <AppFrame startInSettings={startOnSettings} onLanguage={(code) => onLanguageChange(code as Language)} />;
}
