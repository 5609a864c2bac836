// The functions the reader stands on: they hold no state and call no command.

export { prepareChapter, removedElements } from "./chapter";
export { readContents } from "./contents";
export { decodeBookText } from "./decode";
export { decodeSafely, resolveHref } from "./href";
export { elementsNamed, parseMarkup } from "./markup";
export { readPackage } from "./package";
export type { BookTarget, ChapterEntry, ContentsEntry, OpenedBook, ReaderPack } from "./types";
