// Sending books to a Kindle by e-mail in the real window, against the test mail server with a
// real login and the password in gnome-keyring: three books chosen in the library, the
// confirmation with the sender and the Kindle addresses, then one mail per book, in the order
// the confirmation lists them; the book whose file is gone from the library folder is the one
// error line, and the others are counted. "Change" opens the set-up with the stored route. The
// whole run is in a network namespace of its own (see CMakeLists.txt), so no mail leaves the
// machine.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import path from "node:path";

import { startKeyring } from "./account_server_tools.mjs";
import { importMadeBook, librarySql } from "./library_tools.mjs";
import { mailLogin, startMailServer, storedMailPassword } from "./mail_server_tools.mjs";
import { installChecks } from "./screen_checks.mjs";
import { selectBooks, sendPageHelpers } from "./send_helpers.mjs";
import { scenario } from "./webdriver.mjs";

const binary = process.env.LEKTA_BINARY;
const library = process.env.LEKTA_LIBRARY;
const work = process.env.LEKTA_E2E_WORK;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const keyring = await startKeyring();
const mail = await startMailServer(work);
const titles = ["Salt Roads", "Lantern Hill", "Quiet Harbour"];
const books = await mkdtemp(path.join(work, "books-"));
for (const [index, title] of titles.entries()) await importMadeBook({ binary, work: books, name: `book${index}`, title, author: "Ada Brook" });

// The mail route saved the way the settings form saves it: checked with a real login, the
// password kept in the keyring.
const settings = {
  reader: "kindle",
  drive: null,
  method: "email",
  mail: { kindle: ["ida@kindle.com", "bo@kindle.com"], from: "ida@example.org", host: mailLogin.host, port: mailLogin.port, username: mailLogin.user },
  lekta: [],
};
execFileSync(path.join(path.dirname(binary), "lekta-dispatch"), ["save_kindle_settings", JSON.stringify({ settings, password: mailLogin.password })], {
  env: process.env,
  stdio: ["ignore", "pipe", "inherit"],
});
assert.equal(storedMailPassword(), mailLogin.password);

// One book cannot go: its file is gone from the library folder.
const sql = librarySql(library);
const lost = sql("SELECT files.path FROM files JOIN books ON books.id = files.book_id WHERE json_extract(books.metadata, '$.title') = 'Lantern Hill'");
assert.ok(lost, "Lantern Hill's file is in the database");
await rm(path.resolve(library, lost));

await scenario({ prefix: "send-email" }, [
  [
    "three books chosen in the library are confirmed, mailed one by one, and the one that cannot go is the error",
    async (s) => {
      await s.execute(sendPageHelpers);
      await s.run(installChecks);
      await s.waitFor(() => document.querySelectorAll("article[data-book]").length === 3, { what: "the books", timeout: 20000 });
      await selectBooks(s, titles);
      await s.run(() => window.__e2e.button("Send to Kindle", document.querySelector(".bulk-bar")).click());

      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Email 3 books to your Kindle?", { what: "the confirmation", timeout: 20000 });
      const listed = await s.run(() => [...window.__e2e.dialog().querySelectorAll("li")].map((li) => li.textContent));
      assert.deepEqual([...listed].sort(), [...titles].sort());
      assert.ok(
        await s.run(() => window.__e2e.dialog().textContent.includes("From ida@example.org to ida@kindle.com, bo@kindle.com.")),
        "the sender and the Kindle addresses",
      );
      assert.deepEqual(await mail.events("message"), [], "nothing is sent before the confirmation");
      await sleep(500);
      assert.deepEqual(await s.run(() => window.__screens.layout()), []);
      await s.screenshot("send-email-confirmation");

      await s.run(() => window.__e2e.button("Send", window.__e2e.dialog()).click());
      await s.waitFor(() => !window.__e2e.dialog(), { what: "the confirmation to close" });
      await s.waitFor(() => window.__e2e.status() === "Emailed 2 books to your Kindle. Amazon can take a few minutes to deliver.", {
        what: "the count of books sent",
        timeout: 60000,
      });
      assert.equal(await s.run(() => window.__e2e.error()), '"Lantern Hill" is missing its file on disk.');

      // One mail per book sent, in the order of the confirmation, each logged in over TLS.
      const sent = listed.filter((title) => title !== "Lantern Hill");
      const received = await mail.events("message");
      assert.deepEqual(
        received.map(({ from, to, tls, authenticated }) => ({ from, to, tls, authenticated })),
        sent.map(() => ({ from: "ida@example.org", to: ["ida@kindle.com", "bo@kindle.com"], tls: true, authenticated: true })),
      );
      for (const [index, title] of sent.entries()) {
        const message = mail.message(index + 1);
        assert.equal(message.subject, title);
        assert.deepEqual(
          message.parts.filter((part) => part.disposition === "attachment").map((part) => [part.filename, part.content_type]),
          [[`${title}.epub`, "application/epub+zip"]],
        );
      }
      await sleep(500);
      assert.deepEqual(await s.run(() => window.__screens.layout()), []);
      await s.screenshot("send-email-done");
    },
  ],
  [
    "Change in the confirmation opens the set-up with the stored mail route and no password in the page",
    async (s) => {
      await s.run(() => window.__e2e.button("Dismiss error").click());
      await s.run(() => window.__e2e.button("Dismiss message").click());
      await s.run(() => window.__e2e.button("Send to Kindle", document.querySelector(".bulk-bar")).click());
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Email 3 books to your Kindle?", { what: "the confirmation", timeout: 20000 });
      await s.run(() => window.__e2e.button("Change", window.__e2e.dialog()).click());
      await s.waitFor(() => window.__e2e.dialog()?.querySelector("h2")?.textContent === "Set up your e-reader", { what: "the set-up dialog" });
      const form = await s.run(() => {
        const dialog = window.__e2e.dialog();
        const input = (label) => [...dialog.querySelectorAll("label")].find((l) => l.textContent.trim().startsWith(label)).control;
        const password = input("Password");
        return {
          method: dialog.querySelector("input[name=delivery-method]:checked").value,
          kindle: input("Kindle email address").value,
          from: input("Your email address").value,
          password: [password.value, password.placeholder, password.required],
          firstSetup: dialog.textContent.includes("How should your books get to your Kindle?"),
          submit: dialog.querySelector("button[type=submit]").textContent,
        };
      });
      assert.deepEqual(form, {
        method: "email",
        kindle: "ida@kindle.com, bo@kindle.com",
        from: "ida@example.org",
        password: ["", "Saved", false],
        firstSetup: false,
        submit: "Check and save",
      });
      await s.run(() => window.__e2e.button("Cancel", window.__e2e.dialog()).click());
      await s.waitFor(() => !window.__e2e.dialog(), { what: "the dialog to close" });
      assert.equal((await mail.events("message")).length, 2, "nothing more was sent");
    },
  ],
]);

mail.stop();
keyring.kill("SIGTERM");
