import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account, ServerInfo } from "../api";
import { AccountDialog } from "./AccountDialog";
import type { DialogPurpose } from "./accountFacts";
import { makeAccount, mockAccountApi, paid } from "./testing";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const later = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function openDialog(purpose: DialogPurpose, account: Account | null = null, server?: ServerInfo) {
  const onAccount = vi.fn();
  const onClose = vi.fn();
  render(<AccountDialog purpose={purpose} account={account} onAccount={onAccount} onClose={onClose} server={server} />);
  await settle();
  return { onAccount, onClose };
}

const title = () => screen.getByRole("heading", { level: 2 }).textContent;
const button = (name: string) => screen.getByRole("button", { name });
const click = async (name: string) => {
  fireEvent.click(button(name));
  await settle();
};
const codeField = () => screen.getByLabelText("Code from the email") as HTMLInputElement;

async function signInWithCode() {
  fireEvent.change(screen.getByLabelText("Your email address"), { target: { value: "  ida@example.com " } });
  await click("Continue");
  fireEvent.change(codeField(), { target: { value: "123456" } });
  await settle();
}

describe("AccountDialog steps", () => {
  it.each([
    // purpose, whether the account has a plan, title afterwards, closed, payment page opened by itself
    ["log-in", false, "Log in to Lekta", false, 0],
    ["log-in", true, null, true, 0],
    ["create", false, "Create your Lekta Account", false, 1],
    ["create", true, "Your Lekta Account is active", false, 0],
  ] as const)("%s, signed in to an account with a plan: %s", async (purpose, hasPlan, after, closed, opened) => {
    const answer = makeAccount({ plan: hasPlan ? paid : null });
    const api = mockAccountApi({ signIn: () => Promise.resolve(answer) });
    const { onAccount, onClose } = await openDialog(purpose);
    expect(title()).toBe(purpose === "create" ? "Create your Lekta Account" : "Log in to Lekta");
    await signInWithCode();
    expect(api.sendCode).toHaveBeenCalledWith("ida@example.com", "en");
    expect(api.signIn).toHaveBeenCalledWith("ida@example.com", "123456");
    expect(onAccount).toHaveBeenCalledWith(answer);
    expect(onClose).toHaveBeenCalledTimes(closed ? 1 : 0);
    expect(api.openBilling).toHaveBeenCalledTimes(opened);
    if (after !== null && !closed) expect(title()).toBe(after);
  });

  it("marks the steps of signing up and starts where the account stands", async () => {
    mockAccountApi();
    await openDialog("create");
    const steps = () =>
      [...screen.getByRole("list", { name: "Steps" }).querySelectorAll("li")].map((li) => `${li.textContent}${li.getAttribute("aria-current") ? "*" : ""}`);
    expect(steps()).toEqual(["1Email*", "2Code", "3Payment"]);
    cleanup();
    await openDialog("create", makeAccount());
    expect(steps()).toEqual(["Email", "Code", "3Payment*"]);
    cleanup();
    await openDialog("create", makeAccount({ plan: paid }));
    expect(title()).toBe("Your Lekta Account is active");
    expect(screen.queryByRole("list", { name: "Steps" })).toBeNull();
  });

  it("offers the payment after a log-in to an account without a plan, then waits for it", async () => {
    const api = mockAccountApi({ signIn: () => Promise.resolve(makeAccount()) });
    await openDialog("log-in");
    await signInWithCode();
    expect(screen.getByText("You are logged in as ida@example.com. This Lekta Account is not unlocked yet.")).toBeTruthy();
    await click("Continue to payment");
    expect(api.openBilling).toHaveBeenCalledWith(false);
    expect(screen.getByText("Pay €11.99 for a year on the page in your browser. When that is done, this continues by itself.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Waiting for the payment...");
    api.account.mockImplementation(() => Promise.resolve(makeAccount({ plan: paid })));
    await later(3000);
    expect(title()).toBe("Your Lekta Account is active");
  });
});

describe("AccountDialog code field", () => {
  it("signs in once with the six digits of a pasted code; Enter sends the text as typed", async () => {
    let refuse!: (reason: string) => void;
    const api = mockAccountApi({ signIn: () => new Promise((_, reject) => (refuse = reject)) });
    await openDialog("log-in");
    fireEvent.change(screen.getByLabelText("Your email address"), { target: { value: "ida@example.com" } });
    await click("Continue");
    expect(screen.getByText("Enter the code we sent to ida@example.com. It works for 10 minutes.")).toBeTruthy();
    fireEvent.change(codeField(), { target: { value: "123 456" } });
    fireEvent.submit(codeField().form!);
    await settle();
    expect(button("Checking...")).toBeTruthy();
    refuse("That code is not right.");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("That code is not right.");
    fireEvent.submit(codeField().form!);
    await settle();
    refuse("That code is not right.");
    await settle();
    fireEvent.change(codeField(), { target: { value: "123 4567" } });
    await settle();
    expect(api.signIn.mock.calls.map((call) => call[1])).toEqual(["123456", "123 456"]);
  });

  it("sends a new code, and goes back to the address with it kept", async () => {
    const api = mockAccountApi();
    await openDialog("log-in");
    fireEvent.change(screen.getByLabelText("Your email address"), { target: { value: "ida@example.com" } });
    await click("Continue");
    await click("Send a new code");
    expect(api.sendCode).toHaveBeenCalledTimes(2);
    await click("Use another address");
    expect((screen.getByLabelText("Your email address") as HTMLInputElement).value).toBe("ida@example.com");
  });
});

describe("AccountDialog payment wait", () => {
  it("opens the payment page by itself once; opening it again keeps the 15 minutes", async () => {
    const api = mockAccountApi();
    await openDialog("create", makeAccount());
    expect(api.openBilling).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status").textContent).toBe("Waiting for the payment...");
    await later(10 * 60_000);
    await click("Open the page again");
    expect(api.openBilling).toHaveBeenCalledTimes(2);
    await later(5 * 60_000 - 1);
    expect(screen.queryByRole("status")).not.toBeNull();
    await later(1);
    expect(screen.queryByRole("status")).toBeNull();
    expect(button("Continue to payment")).toBeTruthy();
    expect(api.openBilling).toHaveBeenCalledTimes(2);
  });

  it("shows a failed payment page in the dialog and ends the wait when the dialog closes", async () => {
    const api = mockAccountApi({ openBilling: () => Promise.reject("Lekta's server could not be reached: timeout") });
    await openDialog("log-in", makeAccount());
    await click("Continue to payment");
    expect(screen.getByRole("alert").textContent).toBe("Lekta's server could not be reached: timeout");
    api.openBilling.mockImplementation(() => Promise.resolve(null));
    await click("Continue to payment");
    expect(screen.queryByRole("alert")).toBeNull();
    cleanup();
    await later(60_000);
    expect(api.account).not.toHaveBeenCalled();
  });
});
