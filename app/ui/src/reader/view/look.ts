// The reader's look: text size, typeface and paper, kept in local storage, and the page
// layout values a chapter is laid out with.
import { readStored, writeStored } from "../../storage";

export type ReaderFont = "serif" | "sans" | "book";
export type ReaderPaper = "paper" | "white" | "night";

export interface ReaderLook {
  scale: number;
  font: ReaderFont;
  paper: ReaderPaper;
}

/** The text sizes, smallest first. */
export const readerScales: readonly number[] = [0.85, 0.95, 1.05, 1.15, 1.3, 1.45, 1.65, 1.9];
export const readerFonts: readonly ReaderFont[] = ["serif", "sans", "book"];
export const readerPapers: readonly ReaderPaper[] = ["paper", "white", "night"];

/** Font families of the typefaces; the book's own typeface sets none. */
export const fontFamilies: Readonly<Record<ReaderFont, string | null>> = {
  serif: 'ui-serif, "New York", Georgia, serif',
  sans: "-apple-system, BlinkMacSystemFont, sans-serif",
  book: null,
};

/** Text and link colours inside the chapter frame for each paper. */
export const paperColours: Readonly<Record<ReaderPaper, { ink: string; accent: string }>> = {
  paper: { ink: "#24211b", accent: "#14734f" },
  white: { ink: "#171a19", accent: "#285bb0" },
  night: { ink: "#d8d1c3", accent: "#8fd0b0" },
};

const storageKey = "lekta.reader";

function prefersDark(): boolean {
  try {
    return window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
  } catch {
    return false;
  }
}

export function defaultLook(dark: boolean = prefersDark()): ReaderLook {
  return { scale: 1.15, font: "serif", paper: dark ? "night" : "paper" };
}

/** The stored look; every value that is missing or not one of its choices keeps its default. */
export function loadLook(): ReaderLook {
  const look = defaultLook();
  try {
    const stored: unknown = JSON.parse(readStored(storageKey) ?? "{}");
    if (typeof stored !== "object" || stored === null) return look;
    const { scale, font, paper } = stored as Record<string, unknown>;
    if (typeof scale === "number" && readerScales.includes(scale)) look.scale = scale;
    if (readerFonts.includes(font as ReaderFont)) look.font = font as ReaderFont;
    if (readerPapers.includes(paper as ReaderPaper)) look.paper = paper as ReaderPaper;
  } catch {
    // Unreadable JSON leaves the defaults.
  }
  return look;
}

export function saveLook(look: ReaderLook): void {
  writeStored(storageKey, JSON.stringify({ scale: look.scale, font: look.font, paper: look.paper }));
}

/** The look with the next larger (+1) or smaller (-1) text size; unchanged at either end. */
export function stepScale(look: ReaderLook, direction: 1 | -1): ReaderLook {
  const index = readerScales.indexOf(look.scale);
  const next = readerScales[(index < 0 ? readerScales.indexOf(1.15) : index) + direction];
  return next === undefined ? look : { ...look, scale: next };
}

/** The values a chapter is laid out with. */
export interface PageLayout {
  /** The text area's client size in pixels. */
  width: number;
  height: number;
  columns: 1 | 2;
  gap: number;
  scale: number;
  ink: string;
  accent: string;
  recolor: boolean;
  /** The typeface's family, or null for the book's own. */
  font: string | null;
}

export const pageGap = 104;
/** Spreads at least this wide (client width) show two columns. */
export const twoColumnWidth = 820;

export function columnsFor(spreadClientWidth: number): 1 | 2 {
  return spreadClientWidth >= twoColumnWidth ? 2 : 1;
}

export function pageLayout(look: ReaderLook, width: number, height: number, columns: 1 | 2): PageLayout {
  const { ink, accent } = paperColours[look.paper];
  return {
    width,
    height,
    columns,
    gap: pageGap,
    scale: look.scale,
    ink,
    accent,
    recolor: look.paper === "night",
    font: fontFamilies[look.font],
  };
}
