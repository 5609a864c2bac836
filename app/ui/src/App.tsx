import type { Language } from "./i18n/language";

export interface AppProps {
  /** Open on the settings page (after the language was changed there). */
  startOnSettings: boolean;
  onLanguageChange: (language: Language) => void;
}

export function App(_props: AppProps) {
  return (
    <main className="app" data-cloth="green">
      <h1>Lekta</h1>
    </main>
  );
}
