// Reading in the real window: a book opened with open_book, its chapter shown in a frame
// that loads the book's image and embedded font through book:, and resources of books that
// are not open refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFile, mkdir } from "node:fs/promises";
import path from "node:path";

import { scenario } from "./webdriver.mjs";

const library = process.env.LEKTA_LIBRARY;
const fixtures = path.join(path.dirname(process.env.LEKTA_BINARY), "..", "fixtures");
await mkdir(path.join(library, "books"), { recursive: true });
await copyFile(path.join(fixtures, "pandoc-epub3.epub"), path.join(library, "books", "open.epub"));
await copyFile(path.join(fixtures, "calibre.epub"), path.join(library, "books", "closed.epub"));

// Adds two books once the program has made its database; answers their ids.
const addBooks = () => {
  const sql = `
    INSERT INTO books (uuid, metadata) VALUES ('open', '{"title":"Open","authors":[],"identifiers":[],"tags":[]}');
    INSERT INTO files (book_id, format, protection, path, size, sha256)
      SELECT id, 'epub', 'none', 'books/open.epub', 1, '${"a".repeat(64)}' FROM books WHERE uuid = 'open';
    INSERT INTO books (uuid, metadata) VALUES ('closed', '{"title":"Closed","authors":[],"identifiers":[],"tags":[]}');
    INSERT INTO files (book_id, format, protection, path, size, sha256)
      SELECT id, 'epub', 'none', 'books/closed.epub', 1, '${"b".repeat(64)}' FROM books WHERE uuid = 'closed';
    SELECT b.id || ' ' || f.id FROM books b JOIN files f ON f.book_id = b.id ORDER BY b.id;`;
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), sql], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((line) => line.split(" ").map(Number));
};

await scenario({}, [
  [
    "a chapter frame shows the book's image and font through book:",
    async (s) => {
      const [[openId], [, closedFile]] = addBooks();
      const result = await s.run(
        async (id, otherFile) => {
          const answer = await fetch("ipc://localhost/open_book", { method: "POST", body: JSON.stringify({ id }) });
          const opened = await answer.json();
          const base = `book://localhost/${opened.file_id}/`;
          const frame = document.createElement("iframe");
          frame.setAttribute("sandbox", "allow-same-origin");
          frame.srcdoc =
            `<html><head><style>@font-face { font-family: "Embedded"; src: url("${base}EPUB/fonts/DejaVuSans.ttf"); }` +
            `body { font-family: "Embedded"; }</style></head>` +
            `<body><img id="picture" src="${base}EPUB/media/file0.png"><p>Text</p></body></html>`;
          const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
          document.body.appendChild(frame);
          await loaded;
          const doc = frame.contentDocument;
          const picture = doc.getElementById("picture");
          if (!picture.complete) await new Promise((resolve) => picture.addEventListener("load", resolve, { once: true }));
          await doc.fonts.load('16px "Embedded"');
          const faces = [...doc.fonts].map((face) => `${face.family}:${face.status}`);
          const load = (src) =>
            new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve("loaded");
              img.onerror = () => resolve("blocked");
              img.src = src;
            });
          frame.remove();
          return {
            width: picture.naturalWidth,
            faces,
            others: await Promise.all([
              load(`${base}EPUB/media/cover.jpg`),
              load(`book://localhost/${otherFile}/EPUB/media/cover.jpg`),
              load(`${base}EPUB/text/ch001.xhtml%00.png`),
            ]),
          };
        },
        openId,
        closedFile,
      );
      assert.ok(result.width > 0, `image width ${result.width}`);
      assert.ok(result.faces.some((f) => f.includes("Embedded") && f.endsWith(":loaded")), JSON.stringify(result.faces));
      assert.deepEqual(result.others, ["loaded", "blocked", "blocked"]);
    },
  ],
]);
