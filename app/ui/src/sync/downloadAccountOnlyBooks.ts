// Brings books whose files are only in the account onto this computer before a flow needs
// their files: one download at a time, with a notice in the frame's status.
import { appApi, type Book } from "../api";
import { accountOnlyFiles } from "./syncFacts";
import { translate } from "../i18n";

/** What the downloads need of the frame. */
export interface DownloadFrame {
  putBooks(...answered: Book[]): void;
  report(message: string | null): void;
}

export interface DownloadApi {
  downloadBook: typeof appApi.downloadBook;
}

/**
 * Downloads, in their order, the given books that have ready account files and none here, and
 * answers the given list with each downloaded book replaced by its answered record. The first
 * failure rejects with its error; the books downloaded before it stay replaced in the frame.
 */
export async function downloadAccountOnlyBooks(books: readonly Book[], frame: DownloadFrame, api: DownloadApi = appApi): Promise<Book[]> {
  const wanted = books.filter((book) => accountOnlyFiles(book).length > 0);
  const downloaded = new Map<number, Book>();
  for (const [index, book] of wanted.entries()) {
    frame.report(
      wanted.length === 1
        ? translate('Downloading "{title}"...', { title: book.metadata.title })
        : translate("Downloading {n} of {total}...", { n: index + 1, total: wanted.length }),
    );
    const answered = await api.downloadBook(book.id);
    frame.putBooks(answered);
    downloaded.set(book.id, answered);
  }
  if (wanted.length > 0) frame.report(null);
  return books.map((book) => downloaded.get(book.id) ?? book);
}
