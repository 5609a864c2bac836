// The circle screens in the real window against the test account server program: the window's
// user starts a family, invites the second account, takes the invite back and invites again;
// the second account accepts through the server's own API; after the settings close, the
// sidebar lists the family under "Circles" in the family's colour.
import assert from "node:assert/strict";

import { signInWindow, startCirclePeers } from "./circle_peers.mjs";
import { scenario } from "./webdriver.mjs";

const server = await startCirclePeers(process.env.LEKTA_E2E_WORK);
const ida = "ida@example.com";
const ben = "ben@example.com";
const idaSession = await server.signUp(ida);
const benSession = await server.signUp(ben);
const year = Math.floor(Date.now() / 1000) + 365 * 86400;
await server.ask("POST", "/_test/account", { email: ida, plan: { until: year, ends: false, late: false }, customer: true });
signInWindow(process.env.LEKTA_BINARY, server.base, idaSession);

const helpers = `window.__e2e = {
  button(text, within = document) {
    const found = [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  has(text) { return document.querySelector(".circles-block")?.innerText.includes(text) ?? false; },
  openDialog() { return [...document.querySelectorAll("dialog")].find((d) => d.open) ?? null; },
  people() { return [...document.querySelectorAll(".circle-card .circle-person")].map((p) => p.innerText.replace(/\\s+/g, " ").trim()); },
};`;

const type = (s, css, text) => s.typeInto(css, text);
const click = (s, text) => s.run((text) => window.__e2e.button(text).click(), text);
const waitText = (s, text) => s.waitFor(`() => window.__e2e.has(${JSON.stringify(text)})`, { what: JSON.stringify(text) });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The Circles section at the top of the settings, below the toolbar; then a moment to paint.
const showBlock = async (s) => {
  await s.run(() => {
    const page = document.querySelector(".settings-page");
    const section = document.querySelector(".circles-block").closest("section");
    page.scrollTop += section.getBoundingClientRect().top - page.getBoundingClientRect().top - 60;
  });
  await sleep(300);
};
const invite = async (s, email) => {
  await type(s, ".circle-invite-form input", email);
  await click(s, "Invite");
};

await scenario({ prefix: "circles" }, [
  [
    "the settings show the Circles block of a signed-in account",
    async (s) => {
      await s.execute(helpers);
      await s.waitFor(() => document.querySelector(".nav-item")?.textContent.startsWith("All books"), { what: "the sidebar" });
      await click(s, "Settings");
      await waitText(s, "You are not in a circle yet.");
    },
  ],
  [
    "starts a family",
    async (s) => {
      await click(s, "Start a family");
      await s.waitFor(() => window.__e2e.openDialog()?.querySelector("h2")?.textContent === "Start a family", { what: "the name dialog" });
      assert.ok(await s.run(() => window.__e2e.openDialog().innerText.includes("Up to 6 people, you included")), "the server's family size");
      await type(s, "dialog[open] input", "The Lunds");
      await s.run(() => window.__e2e.button("Start", window.__e2e.openDialog()).click());
      await s.waitFor(() => window.__e2e.openDialog() === null, { what: "the dialog to close" });
      await s.waitFor(() => document.querySelector(".circle-card h3")?.textContent === "The Lunds", { what: "the family's card" });
      assert.equal(await s.run(() => document.querySelector(".circle-count").textContent), "Family: 1 of 6 people");
      assert.ok(!(await s.run(() => window.__e2e.has("Start a family"))), "no second family is offered");
    },
  ],
  [
    "invites the second account and takes the invite back",
    async (s) => {
      await invite(s, ben);
      await waitText(s, `Invited ${ben}. They got an email about it.`);
      assert.deepEqual(await s.run(() => window.__e2e.people()), [`${ida} You started it`, `${ben} Invited`]);
      await showBlock(s);
      await s.screenshot("circles-invited");
      await click(s, `Take back the invitation to ${ben}`);
      await s.waitFor(() => window.__e2e.people().length === 1, { what: "the invite to go" });
      const invitations = (await server.ask("GET", "/v1/circles", undefined, benSession)).body.invitations;
      assert.deepEqual(invitations, []);
    },
  ],
  [
    "invites again, and the second account accepts",
    async (s) => {
      await invite(s, ben);
      await s.waitFor(() => window.__e2e.people().length === 2, { what: "the invite" });
      const invitations = (await server.ask("GET", "/v1/circles", undefined, benSession)).body.invitations;
      assert.equal(invitations.length, 1);
      assert.equal(invitations[0].from, ida);
      const accepted = await server.ask("POST", `/v1/invitations/${invitations[0].id}/accept`, {}, benSession);
      assert.equal(accepted.status, 200, JSON.stringify(accepted.body));
      // The block loads anew each time the settings are shown.
      await click(s, "Close settings");
      await click(s, "Settings");
      await s.waitFor(() => window.__e2e.people().join("|") === `${"ida@example.com"} You started it|${"ben@example.com"}`, { what: "the new member" });
      assert.equal(await s.run(() => document.querySelector(".circle-count").textContent), "Family: 2 of 6 people");
      await showBlock(s);
      await s.screenshot("circles-block");
    },
  ],
  [
    "after the settings close, the sidebar lists the family in its colour under My books",
    async (s) => {
      await click(s, "Close settings");
      await s.waitFor(() => [...document.querySelectorAll(".nav-item")].some((item) => item.textContent === "The Lunds"), { what: "the family in the sidebar" });
      const sidebar = await s.run(() => {
        const items = [...document.querySelectorAll(".nav-item")];
        const family = items.find((item) => item.textContent === "The Lunds");
        const heading = family.closest("ul").previousElementSibling;
        return {
          first: items[0].querySelector(".nav-label").textContent,
          heading: heading.textContent,
          cloth: family.dataset.cloth,
          icon: getComputedStyle(family.querySelector(".icon")).color,
          title: document.querySelector(".view-header h1")?.textContent,
        };
      });
      assert.deepEqual(sidebar, { first: "My books", heading: "Circles", cloth: "family", icon: "rgb(163, 54, 93)", title: "My books" });
      await s.run(() => window.__e2e.button("The Lunds").click());
      await s.waitFor(() => document.querySelector(".app").dataset.cloth === "family", { what: "the family's view" });
      await sleep(300);
      await s.screenshot("circles-sidebar");
    },
  ],
]);

server.stop();
