import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerInfo } from "../api";
import { PasswordDialog, type PasswordPurpose } from "./PasswordDialog";
import { makeAccount, mockAccountApi, ownServer } from "./testing";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function openDialog(purpose: PasswordPurpose, server: ServerInfo = ownServer) {
  const onAccount = vi.fn();
  const onClose = vi.fn();
  const onCode = vi.fn();
  render(<PasswordDialog purpose={purpose} server={server} onAccount={onAccount} onClose={onClose} onCode={onCode} />);
  return { onAccount, onClose, onCode };
}

const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const submit = () => act(async () => fireEvent.click(document.querySelector("footer button[type=submit]")!));

describe("PasswordDialog minimum length", () => {
  it.each([
    // purpose, password_min, the field that gets the password under test, its length, accepted
    ["create", 8, /^Password/, 7, false],
    ["create", 8, /^Password/, 8, true],
    ["create", 0, /^Password/, 1, true],
    ["log-in", 8, /^Password/, 1, true],
    ["change", 8, /^New password/, 7, false],
    ["change", 8, /^New password/, 8, true],
    ["change", 8, /^Current password/, 1, true],
    ["change", 0, /^New password/, 1, true],
  ] as const)("%s with password_min %i: %s of %i characters, taken: %s", async (purpose, min, field, length, accepted) => {
    const api = mockAccountApi({
      register: () => Promise.resolve(makeAccount()),
      signInWithPassword: () => Promise.resolve(makeAccount()),
    });
    await openDialog(purpose, { ...ownServer, password_min: min });
    if (purpose !== "change") type("Your email address", "ida@example.com");
    for (const input of document.querySelectorAll<HTMLInputElement>("input[type=password]")) {
      fireEvent.change(input, { target: { value: "long enough" } });
    }
    type(field, "x".repeat(length));
    await submit();
    const command = { create: api.register, "log-in": api.signInWithPassword, change: api.changePassword }[purpose];
    expect(command).toHaveBeenCalledTimes(accepted ? 1 : 0);
  });

  it.each([
    [8, "At least 8 characters"],
    [1, "At least 1 character"],
    [0, null],
  ])("hints at the minimum %i", async (min, hint) => {
    mockAccountApi();
    await openDialog("create", { ...ownServer, password_min: min });
    expect(document.querySelector("label small")?.textContent ?? null).toBe(hint);
  });
});

describe("PasswordDialog actions", () => {
  it("registers with the trimmed address and invite code, and the answer becomes the account", async () => {
    const account = makeAccount();
    const api = mockAccountApi({ register: () => Promise.resolve(account) });
    const { onAccount, onClose } = await openDialog("create", { ...ownServer, registration: "invite" });
    expect(screen.getByRole("heading").textContent).toBe("Create an account on Home books");
    type("Your email address", " ida@example.com ");
    type(/^Password/, "correct horse");
    type(/^Invite code/, " ABC-123 ");
    await submit();
    expect(api.register).toHaveBeenCalledWith("ida@example.com", "correct horse", "ABC-123");
    expect(onAccount).toHaveBeenCalledWith(account);
    expect(onClose).toHaveBeenCalled();
  });

  it("logs in, shows a refusal inside, and offers a code only where the server sends codes", async () => {
    const api = mockAccountApi({ signInWithPassword: () => Promise.reject("The email address or password is wrong.") });
    const { onClose, onCode } = await openDialog("log-in");
    expect(screen.getByRole("heading").textContent).toBe("Log in to Home books");
    type("Your email address", "ida@example.com");
    type("Password", "wrong");
    await submit();
    expect(api.signInWithPassword).toHaveBeenCalledWith("ida@example.com", "wrong");
    expect(screen.getByRole("alert").textContent).toBe("The email address or password is wrong.");
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Email me a code instead" }));
    expect(onCode).toHaveBeenCalled();
    cleanup();
    await openDialog("log-in", { ...ownServer, login: ["password"] });
    expect(screen.queryByRole("button", { name: "Email me a code instead" })).toBeNull();
  });

  it("changes the password with the current and the new one, and nothing else", async () => {
    const api = mockAccountApi();
    const { onAccount } = await openDialog("change");
    expect(screen.queryByLabelText("Your email address")).toBeNull();
    type("Current password", "old one");
    type(/^New password/, "new password");
    await submit();
    expect(api.changePassword).toHaveBeenCalledWith("old one", "new password");
    expect(onAccount).not.toHaveBeenCalled();
  });
});
