// Reading in the real window: a book of several chapters with a footnote, imported with
// lekta-dispatch and opened from its card; pages turned across a chapter boundary, the
// footnote followed and Back taken, the contents, the look, a resize, the saved position;
// a hostile chapter whose script, handler and javascript: link never run; and a cover that
// fills the page, which takes one page at every window size.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, writeFile } from "node:fs/promises";
import path from "node:path";

import { scenario } from "./webdriver.mjs";

const library = process.env.LEKTA_LIBRARY;
const dispatch = path.join(path.dirname(process.env.LEKTA_BINARY), "lekta-dispatch");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = await mkdtemp(path.join(process.env.LEKTA_E2E_WORK, "books-"));

const paragraphs = (chapter, n) =>
  Array.from({ length: n }, (_, i) => `Paragraph ${i + 1} of the ${chapter} chapter: the tide went out past the breakwater and the gulls followed the boats home across the grey water.`).join("\n\n");
const chapters = `---
title: Three Tides
author: Nell Carrow
---

# First tide

A remark with a note.[^note]

${paragraphs("first", 40)}

# Second tide

${paragraphs("second", 30)}

# Third tide

${paragraphs("third", 10)}

[^note]: The note says the water was cold.
`;
const hostile = `---
title: Hostile Pages
author: Eve Mallory
---

# Trap

Plain text before.

<script>top.document.title = "owned"; parent.__lektaOwned = "script";</script>

<img src="missing.png" onerror="top.document.title = 'owned'; parent.__lektaOwned = 'onerror'" alt="x"/>

<a href="javascript:parent.__lektaOwned='link'">a link</a>

![A dot](dot.png)
`;
// A 1x1 PNG: the chapter's own image, which loads through book: by a link relative to the
// chapter (the chapter's <base>), under the page's policy.
await writeFile(
  path.join(work, "dot.png"),
  Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64"),
);
for (const [name, text] of [["tides", chapters], ["hostile", hostile]]) {
  await writeFile(path.join(work, `${name}.md`), text);
  execFileSync("pandoc", [`${name}.md`, "-o", `${name}.epub`], { cwd: work, stdio: "ignore" });
  execFileSync(dispatch, ["import_book", JSON.stringify({ path: path.join(work, `${name}.epub`) })], { stdio: ["ignore", "pipe", "ignore"] });
}

// A book made by pandoc whose first chapter is its cover: a picture drawn to the page's full size.
execFileSync(dispatch, ["import_book", JSON.stringify({ path: path.join(path.dirname(process.env.LEKTA_BINARY), "..", "fixtures", "pandoc-epub3.epub") })], {
  stdio: ["ignore", "pipe", "ignore"],
});

const sql = (query) =>
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), query], { encoding: "utf8" }).trim();

// What the reader shows: the chapter's first heading in the frame, the folio, and whether
// the text at the page's left edge is visible.
const place = (s) =>
  s.run(() => {
    const frame = document.querySelector(".reader-frame");
    const doc = frame?.contentDocument;
    return {
      chapter: doc?.querySelector("h1")?.textContent.trim() ?? null,
      folio: document.querySelector(".reader-folio")?.textContent ?? "",
      progress: Number(document.querySelector(".reader-progress")?.getAttribute("aria-valuenow")),
      shift: doc ? doc.body.style.transform : "",
    };
  });

const click = (s, css, label) =>
  s.run(
    (css, label) => {
      const found = [...document.querySelectorAll(css)].find((el) => label == null || el.getAttribute("aria-label") === label || el.textContent.trim() === label);
      if (!found) throw new Error(`no ${css} ${label ?? ""}`);
      found.click();
    },
    css,
    label,
  );

// Opens a book from its card and waits until its first page shows `shown` (a selector in the chapter).
const openBook = async (s, title, shown = "h1") => {
  await s.waitFor(() => document.querySelectorAll("article[data-book]").length >= 2, { what: "the books", timeout: 20000 });
  await s.run((title) => {
    const card = [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === title);
    card.querySelector(".card-open").click();
  }, title);
  await s.waitFor(() => !!document.querySelector(".book-details"), { what: "the details" });
  await click(s, ".book-details button", "Read");
  await s.waitFor(`() => !!document.querySelector(".reader-frame")?.contentDocument?.querySelector(${JSON.stringify(shown)}) && !!document.querySelector(".reader-folio span")`, {
    what: "the chapter",
    timeout: 20000,
  });
  await sleep(500);
};

// Waits until `fn`, run in the page with `args`, answers a truthy value.
const until = async (s, what, fn, ...args) => {
  for (let i = 0; i < 100; i++) {
    if (await s.run(fn, ...args)) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
};

// Waits until the reader's place differs from `before`.
const moved = async (s, before) => {
  for (let i = 0; i < 50; i++) {
    const now = await place(s);
    if (JSON.stringify(now) !== JSON.stringify(before)) {
      await sleep(300);
      return place(s);
    }
    await sleep(100);
  }
  throw new Error(`the reader stayed at ${JSON.stringify(before)}`);
};

// Each step saves a screenshot of the window when it fails.
const steps = (list) =>
  list.map(([name, step], index) => [
    name,
    async (s) => {
      try {
        await step(s);
      } catch (error) {
        await s.screenshot(`reader-failed-${index + 1}`).catch(() => {});
        throw error;
      }
    },
  ]);

await scenario({}, steps([
  [
    "a book opens on its first chapter and turns pages across chapters, forward and back",
    async (s) => {
      await openBook(s, "Three Tides");
      let now = await place(s);
      assert.equal(now.chapter, "Three Tides");
      await s.screenshot("reader-open");
      await click(s, ".reader-next");
      now = await moved(s, now);
      assert.equal(now.chapter, "First tide");
      const first = now;
      // Forward until the second chapter shows.
      for (let turns = 0; now.chapter === "First tide"; turns++) {
        assert.ok(turns < 40, "the second chapter never came");
        await click(s, ".reader-next");
        now = await moved(s, now);
      }
      assert.equal(now.chapter, "Second tide");
      // One back: the last page of the first chapter.
      await click(s, ".reader-previous");
      now = await moved(s, now);
      assert.equal(now.chapter, "First tide");
      assert.match(now.folio, /Last page of this chapter/);
      assert.notEqual(now.shift, first.shift);
    },
  ],
  [
    "the footnote link is followed and Back returns to the page",
    async (s) => {
      await click(s, ".reader-bar button", "Contents");
      await s.waitFor(() => !!document.querySelector(".contents-panel"), { what: "the contents" });
      await click(s, ".contents-panel button", "First tide");
      await s.waitFor(() => !document.querySelector(".contents-panel"), { what: "the contents to close" }).catch(() => {});
      await sleep(800);
      const start = await place(s);
      assert.equal(start.chapter, "First tide");
      await s.run(() => {
        const frame = document.querySelector(".reader-frame");
        const doc = frame.contentDocument;
        const link = doc.querySelector('a[href*="#"][role="doc-noteref"], a.footnote-ref');
        const box = frame.getBoundingClientRect();
        const scale = box.width / doc.documentElement.clientWidth;
        const rect = link.getBoundingClientRect();
        const at = { clientX: box.left + (rect.left + rect.width / 2) * scale, clientY: box.top + (rect.top + rect.height / 2) * scale, bubbles: true };
        document.querySelector(".reader-text").dispatchEvent(new MouseEvent("click", at));
      });
      const atNote = await moved(s, start);
      assert.equal(atNote.chapter, "First tide");
      const noteShown = await s.run(() => {
        const frame = document.querySelector(".reader-frame");
        const note = frame.contentDocument.querySelector("aside, section.footnotes, #footnotes, [role=doc-endnotes]");
        const rect = note.getBoundingClientRect();
        return rect.right > 0 && rect.left < frame.contentDocument.documentElement.clientWidth;
      });
      assert.ok(noteShown, "the note is not on the page shown");
      await s.waitFor(() => !!document.querySelector(".reader-back"), { what: "Back" });
      await s.screenshot("reader-footnote");
      await click(s, ".reader-back");
      const back = await moved(s, atNote);
      assert.deepEqual(back, start);
    },
  ],
  [
    "the contents lead to a chapter",
    async (s) => {
      await click(s, ".reader-bar button", "Contents");
      await s.waitFor(() => !!document.querySelector(".contents-panel"), { what: "the contents" });
      const labels = await s.run(() => [...document.querySelectorAll(".contents-panel button")].map((b) => b.textContent.trim()));
      assert.deepEqual(labels.filter((l) => l.endsWith("tide")), ["First tide", "Second tide", "Third tide"]);
      await s.screenshot("reader-contents");
      const before = await place(s);
      await click(s, ".contents-panel button", "Third tide");
      const now = await moved(s, before);
      assert.equal(now.chapter, "Third tide");
    },
  ],
  [
    "the look changes size, paper and night, and is kept",
    async (s) => {
      // Back to a middle page of the second chapter, where size changes move text.
      await click(s, ".reader-bar button", "Contents");
      await s.waitFor(() => !!document.querySelector(".contents-panel"), { what: "the contents" });
      await click(s, ".contents-panel button", "Second tide");
      await sleep(1000);
      if (await s.run(() => !!document.querySelector(".contents-panel"))) await click(s, ".reader-bar button", "Contents");
      await click(s, ".reader-look-button");
      await s.waitFor(() => !!document.querySelector(".look-panel"), { what: "the look panel" });
      // The text's size as drawn: its font size times the frame's own scale. Installed once,
      // since the page's security policy allows no eval.
      await s.execute(`window.__drawnSize = () => {
        const frame = document.querySelector(".reader-frame");
        const doc = frame.contentDocument;
        const scale = frame.getBoundingClientRect().width / doc.documentElement.clientWidth;
        return parseFloat(getComputedStyle(doc.querySelector("p")).fontSize) * scale;
      };`);
      const scale = () => s.run(() => JSON.parse(localStorage.getItem("lekta.reader") ?? "{}").scale ?? 1.15);
      const before = await scale();
      const size = await s.run(() => window.__drawnSize());
      await click(s, ".look-larger");
      await until(s, "larger text", (size) => window.__drawnSize() > size + 0.5, size);
      assert.ok((await scale()) > before);
      await click(s, ".look-smaller");
      await until(s, "the text back to its size", (size) => Math.abs(window.__drawnSize() - size) < 0.5, size);
      assert.equal(await scale(), before);
      await click(s, ".look-panel button[data-paper]", "Paper");
      await s.waitFor(() => document.querySelector(".reader").dataset.paper === "paper", { what: "paper" });
      await click(s, ".reader-look-button");
      await sleep(600);
      await s.screenshot("reader-spread-paper");
      await click(s, ".reader-look-button");
      await s.waitFor(() => !!document.querySelector(".look-panel"), { what: "the look panel" });
      await s.run(() => document.querySelector('.look-panel button[data-paper="night"]').click());
      await s.waitFor(() => document.querySelector(".reader").dataset.paper === "night", { what: "night" });
      // The chapter frame is recoloured too: light ink on the dark paper.
      await s.waitFor(
        () => {
          const ink = getComputedStyle(document.querySelector(".reader-frame").contentDocument.querySelector("p")).color.match(/\d+/g).map(Number);
          return ink[0] + ink[1] + ink[2] > 450;
        },
        { what: "light ink" },
      );
      await click(s, ".reader-look-button");
      await sleep(600);
      await s.screenshot("reader-spread-night");
      const look = await s.run(() => JSON.parse(localStorage.getItem("lekta.reader")));
      assert.equal(look.paper, "night");
      const background = await s.run(() => getComputedStyle(document.querySelector(".reader")).backgroundColor);
      const [r, g, b] = background.match(/\d+/g).map(Number);
      assert.ok(r + g + b < 200, `night background ${background}`);
    },
  ],
  [
    "a resize keeps the place",
    async (s) => {
      for (let i = 0; i < 3; i++) {
        const before = await place(s);
        await click(s, ".reader-next");
        await moved(s, before);
      }
      const text = () =>
        s.run(() => {
          // The first words shown at the page's left edge.
          const frame = document.querySelector(".reader-frame");
          const doc = frame.contentDocument;
          const width = doc.documentElement.clientWidth;
          const shown = [...doc.querySelectorAll("p")].find((p) => {
            const r = p.getBoundingClientRect();
            return r.right > 0 && r.left < width;
          });
          return shown?.textContent.slice(0, 40) ?? null;
        });
      const before = await place(s);
      const shownBefore = await text();
      const rect = await s.windowRect();
      await s.setWindowRect({ width: Math.round(rect.width * 0.7), height: rect.height });
      await sleep(1500);
      const after = await place(s);
      assert.equal(after.chapter, before.chapter);
      const shownAfter = await text();
      // The paragraph that opened the page is still on the page.
      const visible = await s.run((start) => {
        const doc = document.querySelector(".reader-frame").contentDocument;
        const width = doc.documentElement.clientWidth;
        const p = [...doc.querySelectorAll("p")].find((p) => p.textContent.startsWith(start));
        return [...p.getClientRects()].some((r) => r.right > 0 && r.left < width);
      }, shownBefore);
      assert.ok(visible, `before: ${shownBefore}; after: ${shownAfter}`);
      await s.screenshot("reader-resized");
      await s.setWindowRect({ width: rect.width, height: rect.height });
      await sleep(800);
    },
  ],
  [
    "closing the reader saves the position in the database",
    async (s) => {
      // A page into the second tide, where the place is neither a chapter's start nor the end.
      await click(s, ".reader-bar button", "Contents");
      await s.waitFor(() => !!document.querySelector(".contents-panel"), { what: "the contents" });
      const before = await place(s);
      await click(s, ".contents-panel button", "Second tide");
      let shown = await moved(s, before);
      if (await s.run(() => !!document.querySelector(".contents-panel"))) await click(s, ".reader-bar button", "Contents");
      await click(s, ".reader-next");
      shown = await moved(s, shown);
      assert.equal(shown.chapter, "Second tide");
      await click(s, ".reader-bar button", "Close the reader");
      await s.waitFor(() => !document.querySelector(".reader"), { what: "the reader to close" });
      let saved = "";
      for (let i = 0; i < 50 && !saved; i++) {
        saved = sql("SELECT coalesce(position, '') FROM books WHERE json_extract(metadata, '$.title') = 'Three Tides';");
        if (!saved) await sleep(100);
      }
      assert.ok(saved.length > 0, "no position saved");
      // The chapter shown when the reader closed.
      const position = JSON.parse(saved);
      const file = { "First tide": "ch001", "Second tide": "ch002", "Third tide": "ch003" }[shown.chapter];
      assert.match(position.chapter, new RegExp(`${file}\\.xhtml$`), saved);
      assert.ok(position.offset > 0 && position.progress > 0 && position.progress < 1, saved);
      await s.run(() => document.querySelector(".book-details button[aria-label=Close]")?.click());
    },
  ],
  [
    "a hostile chapter's script, handler and javascript: link never run",
    async (s) => {
      const title = await s.title();
      await openBook(s, "Hostile Pages");
      await click(s, ".reader-next");
      await s.waitFor(() => document.querySelector(".reader-frame").contentDocument?.querySelector("h1")?.textContent === "Trap", { what: "the chapter" });
      await sleep(1000);
      const result = await s.run(() => {
        const doc = document.querySelector(".reader-frame").contentDocument;
        const link = [...doc.querySelectorAll("a")].find((a) => a.textContent === "a link");
        if (link) {
          const frame = document.querySelector(".reader-frame");
          const box = frame.getBoundingClientRect();
          const scale = box.width / doc.documentElement.clientWidth;
          const rect = link.getBoundingClientRect();
          document.querySelector(".reader-text").dispatchEvent(
            new MouseEvent("click", { clientX: box.left + (rect.left + 2) * scale, clientY: box.top + (rect.top + 2) * scale, bubbles: true }),
          );
        }
        return {
          scripts: doc.querySelectorAll("script").length,
          handlers: doc.querySelectorAll("[onerror]").length,
          href: link?.getAttribute("href") ?? null,
          text: doc.body.textContent.includes("Plain text before."),
        };
      });
      await sleep(1000);
      assert.deepEqual({ scripts: result.scripts, handlers: result.handlers, text: result.text }, { scripts: 0, handlers: 0, text: true });
      const dot = await s.run(() => {
        const image = document.querySelector(".reader-frame").contentDocument.querySelector('img[alt="A dot"]');
        return { src: image?.getAttribute("src") ?? null, width: image?.naturalWidth ?? 0 };
      });
      assert.equal(dot.width, 1, `the chapter's own image loads (${dot.src})`);
      assert.ok(!String(result.href ?? "").startsWith("javascript:"), result.href);
      assert.equal(await s.run(() => window.__lektaOwned ?? null), null);
      assert.equal(await s.title(), title);
    },
  ],
  [
    "a cover that fills the page takes one page at every window size",
    async (s) => {
      await click(s, ".reader-bar button", "Close the reader");
      await s.waitFor(() => !document.querySelector(".reader"), { what: "the reader to close" });
      await s.run(() => document.querySelector(".book-details button[aria-label=Close]")?.click());
      const rect = await s.windowRect();
      // The smallest window first: there the cover is as high as the page, not as wide.
      for (const [width, height] of [[820, 520], [1000, 700], [1240, 800]]) {
        await s.setWindowRect({ width, height });
        if (width === 820) await openBook(s, "The Salt Marsh Letters", "svg");
        await sleep(1500);
        const shown = await s.run(() => {
          const doc = document.querySelector(".reader-frame").contentDocument;
          const picture = doc.querySelector("svg").getBoundingClientRect();
          const page = doc.documentElement;
          return {
            folio: document.querySelector(".reader-folio span").textContent,
            fits: picture.left >= 0 && picture.right <= page.clientWidth + 0.5 && picture.bottom <= page.clientHeight + 0.5,
            full: Math.abs(picture.height - page.clientHeight) < 1,
          };
        });
        const size = `${width}x${height}`;
        await s.screenshot(`reader-cover-${size}`);
        assert.match(shown.folio, /Last page of this chapter/, size);
        assert.ok(shown.fits, `the cover runs off the page at ${size}`);
        if (width === 820) assert.ok(shown.full, "the cover is not as high as the page");
      }
      await s.setWindowRect({ width: rect.width, height: rect.height });
    },
  ],
]));
