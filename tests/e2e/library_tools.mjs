// What scenarios do to their library outside the window: add books made by pandoc through
// lekta-dispatch, and read the database with the sqlite3 shell.
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";

/** Makes an EPUB from a title, an author and front matter lines, and imports it. */
export async function importMadeBook({ binary, work, name, title, author, front = "" }) {
  const source = path.join(work, `${name}.md`);
  const epub = path.join(work, `${name}.epub`);
  await writeFile(source, `---\ntitle: ${title}\nauthor: ${author}\n${front}---\n\n# One\n\nText of ${title}.\n`);
  execFileSync("pandoc", [source, "-o", epub]);
  const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
  execFileSync(dispatch, ["import_book", JSON.stringify({ path: epub })], { env: process.env, stdio: ["ignore", "pipe", "ignore"] });
}

/** A function that runs one query on the library's database and gives its trimmed output. */
export function librarySql(library) {
  return (query) =>
    execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(library, "lekta.db"), query], { encoding: "utf8" }).trim();
}
