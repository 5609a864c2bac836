// The people of the circle scenarios: accounts on the test account server that act through its
// own API, and the window signed in to one of them the way a user leaves it (the server chosen
// in server.json, the session in the keyring).
import { execFileSync } from "node:child_process";
import path from "node:path";

import { startAccountServer, startKeyring } from "./account_server_tools.mjs";

/**
 * Starts the keyring and the server. `ask` sends a JSON request, as the account whose session
 * it is given, and answers {status, body}; `signUp` makes an account and answers a session.
 */
export async function startCirclePeers(work) {
  const keyring = await startKeyring();
  const { server, base } = await startAccountServer(work);
  const ask = async (method, route, body, session) => {
    const headers = {};
    if (body !== undefined) headers["Content-Type"] = "application/json";
    if (session) headers["X-Lekta-Session"] = session;
    const response = await fetch(base + route, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: response.status, body: await response.json().catch(() => null) };
  };
  const signUp = async (email) => {
    await ask("POST", "/_test/accounts", { email });
    return (await ask("POST", "/_test/sessions", { email, device: "Desk" })).body.session;
  };
  const stop = () => {
    server.kill("SIGTERM");
    keyring.kill("SIGTERM");
  };
  return { base, ask, signUp, stop };
}

/** Chooses the server for the library folder through the real command and keeps the session in the keyring. */
export function signInWindow(binary, base, session) {
  const dispatch = path.join(path.dirname(binary), "lekta-dispatch");
  execFileSync(dispatch, ["connect_server", JSON.stringify({ url: base })], { env: process.env, stdio: "ignore" });
  execFileSync("secret-tool", ["store", "--label=Lekta", "service", "Lekta: account", "username", base], { input: session });
}
