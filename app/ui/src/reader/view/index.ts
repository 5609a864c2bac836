// The reader's screen and the look it shares with the settings page.
export { Reader, type ReaderProps } from "./Reader";
export { LookPanel } from "./LookPanel";
export { loadLook, saveLook, stepScale, readerScales, type ReaderLook, type ReaderFont, type ReaderPaper } from "./look";
