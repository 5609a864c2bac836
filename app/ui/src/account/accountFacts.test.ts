import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../i18n";
import {
  accountDialogTitle,
  chosenDialog,
  codeHint,
  deletionNotice,
  deletionText,
  planLine,
  priceText,
  showsLegalLine,
  type BoxDialog,
} from "./accountFacts";
import { makeAccount, makeServer, ownServer, paid } from "./testing";

afterEach(() => setLanguage("en"));

const lekta = makeServer();
const codeOnlyOwn = makeServer({ url: "https://b.example.org", name: "Home", billing: false, login: ["email_code"] });

describe("prices and dates", () => {
  it.each([
    ["en", "€11.99", "June 1, 2027"],
    ["de", "11,99\u00a0€", "1. Juni 2027"],
    ["pl", "11,99\u00a0€", "1 czerwca 2027"],
  ] as const)("follow the page language %s", (language, price, date) => {
    setLanguage(language);
    expect(priceText()).toBe(price);
    expect(planLine(paid)).toContain(date);
  });
});

describe("the plan box's line", () => {
  it.each([
    [{ ...paid, late: true, ends: true }, "The last payment did not go through. Check your card to keep your account active."],
    [{ ...paid, ends: true }, "Active until June 1, 2027. It will not renew."],
    [paid, "Renews on June 1, 2027."],
  ])("%j", (plan, line) => expect(planLine(plan)).toBe(line));
});

describe("the deletion texts", () => {
  const off = { state: "off" } as const;
  const on = { state: "done", at: 0, note: null } as const;
  it.each([
    [makeAccount(), on, null],
    [
      makeAccount({ deletes: paid.until }),
      off,
      "Sync is off on this computer. To keep books that are not downloaded yet, open them before then.",
    ],
    [
      makeAccount({ deletes: paid.until }),
      on,
      "Everything stays on this computer. Lekta downloads the books that are missing here and keeps working without an account. Keep it open until that is done.",
    ],
  ])("notice of %j with sync %j", (account, sync, second) => {
    const notice = deletionNotice(account, sync);
    if (second === null) return expect(notice).toBeNull();
    expect(notice).toEqual([
      "On June 1, 2027, 30 days after it ends, your books and everything about them are deleted from Lekta's server.",
      second,
    ]);
  });

  it.each([
    [lekta, makeAccount({ plan: paid }), "It ends at once, also the time you have paid for. Your account and devices are removed from Lekta's server."],
    [lekta, makeAccount(), "Your account and devices are removed from Lekta's server."],
    [ownServer, makeAccount({ plan: paid }), "Your account and devices are removed from the server."],
    [ownServer, makeAccount(), "Your account and devices are removed from the server."],
  ])("confirmation on %s", (server, account, text) => expect(deletionText(server, account)).toBe(text));
});

describe("the account dialog's texts per server", () => {
  it.each([
    // server given to the dialog, purpose, title, hint, legal line
    [undefined, "create", "Create your Lekta Account", "We send a code to this address. There is no password.", true],
    [undefined, "log-in", "Log in to Lekta", "We send a code to this address. There is no password.", true],
    [lekta, "log-in", "Log in to Lekta", "We send a code to this address. There is no password.", true],
    [makeServer({ login: ["email_code", "password"] }), "create", "Create your Lekta Account", "We send a code to this address.", true],
    [ownServer, "log-in", "Log in to Home books", "We send a code to this address.", false],
    [codeOnlyOwn, "log-in", "Log in to Home", "We send a code to this address. There is no password.", false],
  ] as const)("%j, %s", (server, purpose, title, hint, legal) => {
    expect(accountDialogTitle("email", purpose, server)).toBe(title);
    expect(accountDialogTitle("done", purpose, server)).toBe("Your Lekta Account is active");
    expect(codeHint(server)).toBe(hint);
    expect(showsLegalLine(server)).toBe(legal);
  });
});

describe("which dialog the account box opens", () => {
  const withPassword = makeServer({ login: ["email_code", "password"] });
  it.each([
    [lekta, "create", { kind: "account", purpose: "create" }],
    [lekta, "log-in", { kind: "account", purpose: "log-in" }],
    [codeOnlyOwn, "create", { kind: "account", purpose: "log-in" }],
    [codeOnlyOwn, "log-in", { kind: "account", purpose: "log-in" }],
    [withPassword, "create", { kind: "password", purpose: "create" }],
    [ownServer, "log-in", { kind: "password", purpose: "log-in" }],
    [ownServer, "password", { kind: "password", purpose: "change" }],
    [ownServer, "code", { kind: "account", purpose: "log-in" }],
    [withPassword, "code", { kind: "account", purpose: "log-in" }],
    [lekta, "delete", { kind: "delete" }],
  ] as const)("%j asked for %s", (server, dialog, chosen) => expect(chosenDialog(dialog as BoxDialog, server)).toEqual(chosen));
});
