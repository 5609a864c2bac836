import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Account, ServerInfo, SyncStatus } from "../api";
import { AccountBox } from "./AccountBox";
import { june2027, makeAccount, makeServer, mockAccountApi, ownServer, paid } from "./testing";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const settle = () => act(async () => {});
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const click = async (name: string) => {
  fireEvent.click(button(name));
  await settle();
};
const pressed = () => [...document.querySelectorAll(".server-choice [aria-pressed=true]")].map((b) => b.textContent);

/** The box over page-wide state, as the frame holds it. */
async function showBox(start: { account: Account | null; server: ServerInfo; sync?: SyncStatus }) {
  const seen: { account?: Account | null; server?: ServerInfo } = {};
  function Page() {
    const [account, setAccount] = useState<Account | null | undefined>(start.account);
    const [server, setServer] = useState(start.server);
    seen.account = account;
    seen.server = server;
    return <AccountBox account={account} onAccount={setAccount} server={server} onServer={setServer} sync={start.sync ?? { state: "off" }} />;
  }
  render(<Page />);
  await settle();
  return seen;
}

describe("AccountBox server choice", () => {
  it("asks before a signed-in user leaves an own server; cancelling keeps it chosen", async () => {
    const account = makeAccount();
    const api = mockAccountApi({ account: () => Promise.resolve(account), connectServer: () => Promise.resolve(makeServer()) });
    const seen = await showBox({ account, server: ownServer });
    expect(pressed()).toEqual(["My own server"]);
    expect(document.querySelector(".server-choice [role=status]")!.textContent).toBe("Connected to Home books.");
    await click("Lekta");
    expect(screen.getByRole("heading", { name: "Change server?" })).toBeTruthy();
    await click("Cancel");
    expect(pressed()).toEqual(["My own server"]);
    expect(api.connectServer).not.toHaveBeenCalled();
    await click("Lekta");
    api.account.mockClear();
    api.account.mockImplementation(() => Promise.resolve(null));
    await click("Change");
    expect(api.connectServer).toHaveBeenCalledWith(null);
    expect(api.account).toHaveBeenCalledTimes(1);
    expect(seen.server?.url).toBeNull();
    expect(seen.account).toBeNull();
    expect(pressed()).toEqual(["Lekta"]);
    expect(screen.queryByRole("heading", { name: "Change server?" })).toBeNull();
  });

  it.each([
    // signed in, server in use, address typed, asks first
    [false, "Lekta", makeServer(), "https://books.example.org", false],
    [true, "its own server", ownServer, "https://books.example.org", false],
    [true, "Lekta", makeServer(), "https://books.example.org", true],
  ])("signed in %s on %s, connecting to %s asks first: %s", async (signedIn, _name, server, address, asks) => {
    const api = mockAccountApi({
      account: () => Promise.resolve(signedIn ? makeAccount() : null),
      connectServer: () => Promise.resolve(ownServer),
    });
    await showBox({ account: signedIn ? makeAccount() : null, server });
    if (!server.url) await click("My own server");
    fireEvent.change(screen.getByLabelText("Server address"), { target: { value: address } });
    await click("Connect");
    expect(api.connectServer).toHaveBeenCalledTimes(asks ? 0 : 1);
    expect(screen.queryByRole("heading", { name: "Change server?" }) !== null).toBe(asks);
  });

  it("shows a failed connection under the form", async () => {
    mockAccountApi({ connectServer: () => Promise.reject("The server could not be reached: refused") });
    await showBox({ account: null, server: makeServer() });
    await click("My own server");
    fireEvent.change(screen.getByLabelText("Server address"), { target: { value: "https://nowhere.example.org" } });
    await click("Connect");
    expect(screen.getByRole("alert").textContent).toBe("The server could not be reached: refused");
    expect(button("Connect").disabled).toBe(false);
  });
});

describe("AccountBox actions", () => {
  it("shows a failed log-out, loads the account again and keeps the address", async () => {
    const account = makeAccount();
    const api = mockAccountApi({ account: () => Promise.resolve(account), signOut: () => Promise.reject("Lekta's server could not be reached: timeout") });
    await showBox({ account, server: makeServer() });
    api.account.mockClear();
    await click("Log out");
    expect(screen.getByRole("alert").textContent).toBe("Lekta's server could not be reached: timeout");
    expect(api.account).toHaveBeenCalledTimes(1);
    expect(screen.getByText("ida@example.com")).toBeTruthy();
  });

  it("lists the devices; another one is logged out and the list reloaded", async () => {
    const phone = { id: "d2", name: "Phone", seen: june2027, current: false };
    const both = makeAccount({ devices: [...makeAccount().devices, phone] });
    const api = mockAccountApi({ account: () => Promise.resolve(both) });
    await showBox({ account: both, server: makeServer() });
    const items = [...document.querySelectorAll(".devices-list li")].map((li) => li.textContent);
    expect(items).toEqual(["This laptopThis device", "PhoneLast used on June 1, 2027Log out"]);
    api.account.mockImplementation(() => Promise.resolve(makeAccount()));
    await click("Log out Phone");
    expect(api.removeDevice).toHaveBeenCalledWith("d2");
    expect(document.querySelectorAll(".devices-list li")).toHaveLength(1);
  });

  it("waits after the billing page until the plan changes, or until Cancel", async () => {
    const account = makeAccount({ plan: paid, customer: true });
    const api = mockAccountApi({ account: () => Promise.resolve(account) });
    await showBox({ account, server: makeServer() });
    expect(screen.getByText("Renews on June 1, 2027.")).toBeTruthy();
    await click("Manage payment");
    expect(api.openBilling).toHaveBeenCalledWith(true);
    expect(document.querySelector(".plan-box [role=status]")!.textContent).toBe("Continue in your browser. This updates by itself. Cancel");
    await click("Cancel");
    expect(document.querySelector(".plan-box [role=status]")).toBeNull();
    expect(button("Manage payment")).toBeTruthy();
  });

  it("deletes the account after the confirmation", async () => {
    const account = makeAccount({ plan: paid });
    const api = mockAccountApi({ account: () => Promise.resolve(account) });
    const seen = await showBox({ account, server: makeServer() });
    await click("Delete account...");
    expect(screen.getByText("It ends at once, also the time you have paid for. Your account and devices are removed from Lekta's server.")).toBeTruthy();
    await click("Delete account");
    expect(api.deleteAccount).toHaveBeenCalledTimes(1);
    expect(seen.account).toBeNull();
    expect(button("Create Lekta Account")).toBeTruthy();
  });
});

describe("AccountBox by server and account", () => {
  const ended = makeAccount({ deletes: june2027, customer: true });
  it.each([
    // case, server, account, heading of the plan box, buttons of the plan box or the log-in line, sync block
    ["Lekta, nobody signed in", makeServer(), null, "A Lekta Account unlocks", ["Create Lekta Account", "Log in"], false],
    ["Lekta, no plan", makeServer(), makeAccount(), "A Lekta Account unlocks", ["Finish your account"], false],
    ["Lekta, ended", makeServer(), ended, "Your Lekta Account has ended", ["Activate again", "Past invoices"], false],
    ["Lekta, a plan that ends", makeServer(), makeAccount({ plan: { ...paid, ends: true } }), "Your Lekta Account is active", [], true],
    ["own server, nobody signed in", ownServer, null, null, ["Log in", "Create an account"], false],
    ["own server, signed in", ownServer, makeAccount(), null, [], true],
    ["own server closed to sign-ups", { ...ownServer, registration: "closed" }, null, null, ["Log in"], false],
    ["own server with codes only", { ...ownServer, login: ["email_code"] }, null, null, ["Log in"], false],
  ])("%s", async (_case, server, account, heading, buttons, synced) => {
    mockAccountApi({ account: () => Promise.resolve(account) });
    await showBox({ account, server });
    const block = document.querySelector(".sync-settings");
    expect(block !== null).toBe(synced);
    // The block stands after the plan and before the devices.
    if (block) {
      const order = [...document.querySelectorAll(".plan-box, .sync-settings, .account-box > h3")].map((e) => e.className || e.textContent);
      expect(order).toEqual([...(server.billing ? ["plan-box"] : []), "sync-settings", "Your devices"]);
    }
    expect(document.querySelector(".plan-box h3")?.textContent ?? null).toBe(heading);
    const shown = [...document.querySelectorAll(".plan-box .settings-buttons button, .account-log-in button")].map((b) => b.textContent);
    expect(shown).toEqual(buttons);
    if (!server.billing && !account) expect(screen.getByText("Log in to sync your library through Home books.")).toBeTruthy();
  });

  it.each([
    // server, what Log in opens: a password field or not
    [ownServer, true],
    [{ ...ownServer, login: ["email_code"] }, false],
  ])("Log in opens the dialog the server's log-in ways ask for: %j", async (server, password) => {
    mockAccountApi({ account: () => Promise.resolve(null) });
    await showBox({ account: null, server });
    await click("Log in");
    expect(screen.getByRole("heading", { name: "Log in to Home books" })).toBeTruthy();
    expect(screen.queryByLabelText("Password") !== null).toBe(password);
  });

  it("offers Change password... only where the server has passwords", async () => {
    const account = makeAccount();
    mockAccountApi({ account: () => Promise.resolve(account) });
    await showBox({ account, server: ownServer });
    await click("Change password...");
    expect(screen.getByRole("heading", { name: "Change password" })).toBeTruthy();
    cleanup();
    await showBox({ account, server: { ...ownServer, login: ["email_code"] } });
    expect(screen.queryByRole("button", { name: "Change password..." })).toBeNull();
  });

  it("shows only the server choice, the error and Try again while the account cannot be loaded", async () => {
    const api = mockAccountApi({ account: () => Promise.reject("Lekta's server could not be reached: timeout") });
    render(<AccountBox account={undefined} onAccount={vi.fn()} server={makeServer()} onServer={vi.fn()} sync={{ state: "off" }} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Lekta's server could not be reached: timeout");
    expect(document.querySelector(".plan-box")).toBeNull();
    await click("Try again");
    expect(api.account.mock.calls.length).toBeGreaterThanOrEqual(3);
  });
});
