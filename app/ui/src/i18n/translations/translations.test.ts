// Checks of the translation files against the tables, and a few screens' worth of texts as
// each language shows them on Linux.
import { afterEach, describe, expect, it, vi } from "vitest";
import { errorTexts } from "../errorTexts";
import { setLanguage } from "../language";
import { translate, translatePlural } from "../translate";
import { translateError } from "../translateError";
import { uiTexts } from "../uiTexts";
import { translations, type TranslatedLanguage } from ".";

vi.mock("../platform", () => ({ platform: "linux" }));

afterEach(() => setLanguage("en"));

const languages = Object.keys(translations) as TranslatedLanguage[];

/** The only texts a language writes exactly as English does. */
const sameAsEnglish: Record<TranslatedLanguage, readonly string[]> = {
  pl: ["Status", "Port"],
  de: ["Code", "Name", "Server", "Status", "Port", "Downloads"],
  es: ["General"],
  pt: [],
};

function entriesOf(language: TranslatedLanguage): [kind: string, key: string, text: string][] {
  const { uiTranslations, errorTranslations } = translations[language];
  return [
    ...Object.entries(uiTranslations).map(([key, text]): [string, string, string] => ["ui", key, text]),
    ...Object.entries(errorTranslations).map(([key, text]): [string, string, string] => ["error", key, text]),
  ];
}

describe("translation files", () => {
  it.each(languages)("%s keys only texts of their own table", (language) => {
    const tableKeys: Record<string, Set<string>> = {
      ui: new Set(uiTexts.map((row) => row[0])),
      error: new Set(errorTexts.map((row) => row[0])),
    };
    const strays = entriesOf(language)
      .filter(([kind, key]) => !tableKeys[kind].has(key))
      .map(([kind, key]) => `${kind}: ${key}`);
    expect(strays).toEqual([]);
  });

  it.each(languages)("%s keeps English wording only where the language writes it the same", (language) => {
    const same = entriesOf(language)
      .filter(([, key, text]) => key === text)
      .map(([, key]) => key);
    expect(same.sort()).toEqual([...sameAsEnglish[language]].sort());
  });

  it.each(languages)("%s keeps the shortcut symbol exactly where the key has it", (language) => {
    const count = (text: string) => text.split("⌘").length - 1;
    const faults = entriesOf(language)
      .filter(([, key, text]) => count(key) !== count(text))
      .map(([, key, text]) => `${key} -> ${text}`);
    expect(faults).toEqual([]);
  });
});

interface Screen {
  sidebar: string[];
  settings: string;
  searchField: string;
  books: string[];
  removed: string[];
  authors: string;
  errors: string[];
}

const noFile = "No such file or directory (os error 2)";

function screenIn(language: TranslatedLanguage, counts: readonly number[]): Screen {
  setLanguage(language);
  return {
    sidebar: ["Library", "All books", "Starred", "Want to read", "Collections"].map((text) => translate(text)),
    settings: translate("Settings (⌘,)"),
    searchField: translate("Search (⌘F)"),
    books: counts.map((n) => translatePlural("{n} book|{n} books", n)),
    removed: counts.map((n) =>
      translatePlural(
        "Removed {n} book from the library. No files were deleted.|Removed {n} books from the library. No files were deleted.",
        n,
      ),
    ),
    authors: translate("Show all {n} authors", { n: 64 }),
    errors: [
      `Lekta's server could not be reached: io error: ${noFile}`,
      `"Dune": its file is not in the backup`,
      "3 files are larger than 95 MB and stay on this device.",
      `database error: ${noFile}\nPermission denied (os error 13)`,
    ].map((line) => translateError(line)),
  };
}

describe("the screens in each language", () => {
  it("Polish, with a count of each plural category", () => {
    expect(screenIn("pl", [1, 3, 5, 22])).toEqual({
      sidebar: ["Biblioteka", "Wszystkie książki", "Z gwiazdką", "Chcę przeczytać", "Kolekcje"],
      settings: "Ustawienia (Ctrl ,)",
      searchField: "Szukaj (Ctrl F)",
      books: ["1 książka", "3 książki", "5 książek", "22 książki"],
      removed: [
        "Usunięto 1 książkę z biblioteki. Żadne pliki nie zostały skasowane.",
        "Usunięto 3 książki z biblioteki. Żadne pliki nie zostały skasowane.",
        "Usunięto 5 książek z biblioteki. Żadne pliki nie zostały skasowane.",
        "Usunięto 22 książki z biblioteki. Żadne pliki nie zostały skasowane.",
      ],
      authors: "Pokaż wszystkich autorów (64)",
      errors: [
        "Nie udało się połączyć z serwerem Lekta: błąd pliku: plik lub folder nie istnieje",
        "„Dune”: jej pliku nie ma w kopii zapasowej",
        "Pliki ponad 95 MB zostają na tym urządzeniu (liczba: 3).",
        "błąd bazy danych: plik lub folder nie istnieje\nbrak uprawnień",
      ],
    });
  });

  it("German", () => {
    expect(screenIn("de", [1, 5])).toEqual({
      sidebar: ["Bibliothek", "Alle Bücher", "Mit Stern", "Möchte ich lesen", "Sammlungen"],
      settings: "Einstellungen (Strg ,)",
      searchField: "Suchen (Strg F)",
      books: ["1 Buch", "5 Bücher"],
      removed: [
        "1 Buch wurde aus der Bibliothek entfernt. Es wurden keine Dateien gelöscht.",
        "5 Bücher wurden aus der Bibliothek entfernt. Es wurden keine Dateien gelöscht.",
      ],
      authors: "Alle 64 Autoren anzeigen",
      errors: [
        "Lektas Server ist nicht erreichbar: Dateifehler: Datei oder Ordner gibt es nicht",
        "„Dune“: seine Datei ist nicht in der Sicherung",
        "3 Dateien sind größer als 95 MB und bleiben auf diesem Gerät.",
        "Datenbankfehler: Datei oder Ordner gibt es nicht\nZugriff verweigert",
      ],
    });
  });

  it("Spanish", () => {
    expect(screenIn("es", [1, 5])).toEqual({
      sidebar: ["Biblioteca", "Todos los libros", "Con estrella", "Quiero leer", "Colecciones"],
      settings: "Ajustes (Ctrl ,)",
      searchField: "Buscar (Ctrl F)",
      books: ["1 libro", "5 libros"],
      removed: [
        "Se ha retirado 1 libro de la biblioteca. No se ha borrado ningún archivo.",
        "Se han retirado 5 libros de la biblioteca. No se ha borrado ningún archivo.",
      ],
      authors: "Mostrar los 64 autores",
      errors: [
        "No se pudo contactar con el servidor de Lekta: error de archivo: el archivo o la carpeta no existe",
        "«Dune»: su archivo no está en la copia de seguridad",
        "3 archivos pesan más de 95 MB y se quedan en este dispositivo.",
        "error de base de datos: el archivo o la carpeta no existe\npermiso denegado",
      ],
    });
  });

  it("Portuguese", () => {
    expect(screenIn("pt", [1, 5])).toEqual({
      sidebar: ["Biblioteca", "Todos os livros", "Com estrela", "Quero ler", "Coleções"],
      settings: "Definições (Ctrl ,)",
      searchField: "Pesquisar (Ctrl F)",
      books: ["1 livro", "5 livros"],
      removed: [
        "1 livro removido da biblioteca. Nenhum ficheiro foi eliminado.",
        "5 livros removidos da biblioteca. Nenhum ficheiro foi eliminado.",
      ],
      authors: "Mostrar os 64 autores",
      errors: [
        "Não foi possível contactar o servidor do Lekta: erro de ficheiro: o ficheiro ou a pasta não existe",
        "«Dune»: o ficheiro não está na cópia de segurança",
        "3 ficheiros têm mais de 95 MB e ficam neste dispositivo.",
        "erro de base de dados: o ficheiro ou a pasta não existe\npermissão negada",
      ],
    });
  });
});
