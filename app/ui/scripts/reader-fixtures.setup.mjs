// Vitest global setup: makes the real books of the reader tests once (pandoc and calibre
// through make-reader-fixtures), keeps them under node_modules/.cache keyed by the
// script's content, and hands them to the tests as opened books plus their files.
// A failure does not stop other tests: the reader tests report it themselves.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const script = path.join(here, "make-reader-fixtures");
const books = ["pandoc-epub3", "pandoc-epub2", "calibre-epub2", "calibre-epub3"];

function fixtureFolder() {
  const key = createHash("sha256").update(fs.readFileSync(script)).digest("hex").slice(0, 16);
  const cache = path.join(here, "..", "node_modules", ".cache", "lekta-reader-fixtures");
  const folder = path.join(cache, key);
  if (fs.existsSync(path.join(folder, "complete"))) return folder;

  fs.mkdirSync(cache, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(cache, "making-"));
  try {
    execFileSync(script, [scratch], { stdio: ["ignore", "ignore", "pipe"] });
    fs.writeFileSync(path.join(scratch, "complete"), "");
    fs.rmSync(folder, { recursive: true, force: true });
    fs.renameSync(scratch, folder);
  } catch (error) {
    fs.rmSync(scratch, { recursive: true, force: true });
    // Another run may have finished the same folder first.
    if (!fs.existsSync(path.join(folder, "complete"))) throw error;
  }
  return folder;
}

function filesBelow(root) {
  return fs
    .readdirSync(root, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(root, path.join(entry.parentPath ?? entry.path, entry.name)).split(path.sep).join("/"))
    .sort();
}

function readBook(root) {
  const files = {};
  const sizes = {};
  for (const name of filesBelow(root)) {
    const bytes = fs.readFileSync(path.join(root, name));
    files[name] = bytes.toString("base64");
    sizes[name] = bytes.length;
  }
  const container = fs.readFileSync(path.join(root, "META-INF", "container.xml"), "utf8");
  const opfPath = /full-path\s*=\s*["']([^"']+)["']/.exec(container)?.[1];
  if (!opfPath) throw new Error(`${root}: container.xml names no package document`);
  const opf = fs.readFileSync(path.join(root, opfPath), "utf8").replace(/^\uFEFF+/, "");
  return { opened: { file_id: 7, opf_path: opfPath, opf, sizes }, files };
}

export default function setup(project) {
  let readerBooks;
  try {
    const folder = fixtureFolder();
    readerBooks = { books: Object.fromEntries(books.map((name) => [name, readBook(path.join(folder, name))])) };
  } catch (error) {
    readerBooks = { error: `the reader's fixture books could not be made: ${error.stderr ?? error.message}` };
  }
  project.provide("readerBooks", readerBooks);
}
