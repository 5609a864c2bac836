// Accounts, servers and a mocked command client for the account screens' tests (with the sync
// block's commands, which the account box shows for an account that can sync).
import { vi } from "vitest";
import { appApi, defaultServerInfo, type Account, type ServerInfo } from "../api";

export const june2027 = Date.UTC(2027, 5, 1) / 1000;

export function makeAccount(over: Partial<Account> = {}): Account {
  return {
    email: "ida@example.com",
    plan: null,
    deletes: null,
    customer: false,
    devices: [{ id: "d1", name: "This laptop", seen: june2027, current: true }],
    ...over,
  };
}

export const paid = { until: june2027, ends: false, late: false };

export function makeServer(over: Partial<ServerInfo> = {}): ServerInfo {
  return { ...defaultServerInfo, ...over };
}

/** An own server that offers passwords and codes. */
export const ownServer = makeServer({
  url: "https://books.example.org",
  name: "Home books",
  billing: false,
  login: ["email_code", "password"],
  password_min: 8,
});

type AccountCommands =
  | "account"
  | "sendCode"
  | "signIn"
  | "signInWithPassword"
  | "register"
  | "changePassword"
  | "connectServer"
  | "signOut"
  | "removeDevice"
  | "deleteAccount"
  | "openBilling"
  | "openLink"
  | "keepsAllBooks"
  | "syncNow";

/** Replaces the account commands of `appApi`; each answers what `answers` gives, else null. */
export function mockAccountApi(answers: Partial<Record<AccountCommands, (...args: never[]) => Promise<unknown>>> = {}) {
  const names: AccountCommands[] = [
    "account",
    "sendCode",
    "signIn",
    "signInWithPassword",
    "register",
    "changePassword",
    "connectServer",
    "signOut",
    "removeDevice",
    "deleteAccount",
    "openBilling",
    "openLink",
    "keepsAllBooks",
    "syncNow",
  ];
  const mocks = {} as Record<AccountCommands, ReturnType<typeof vi.fn>>;
  for (const name of names) {
    const answer = answers[name] ?? (() => Promise.resolve(null));
    mocks[name] = vi.spyOn(appApi, name).mockImplementation(answer as never) as unknown as ReturnType<typeof vi.fn>;
  }
  return mocks;
}
