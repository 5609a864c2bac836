// What scenarios that send mail start first: the test mail server (tests/support/smtp-test-server,
// aiosmtpd) with implicit TLS on 127.0.0.1:465 and the one login it accepts. Such scenarios run
// in a network namespace of their own (tests/support/in-own-network), so the fixed port is free
// and no mail can leave the machine. Also: the mail password the window kept in the keyring.
import { execFileSync, spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const support = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "support");
const python = "/usr/bin/python3";

/** The login the test mail server accepts, and the keyring user the window keeps its password under. */
export const mailLogin = { user: "reader@example.org", password: "app password", host: "127.0.0.1", port: 465 };
export const mailKeyringUser = `${mailLogin.user} at ${mailLogin.host}`;

/**
 * Starts the mail server with a fresh certificate below `work`; gives `events(kind)` (the
 * recorded events of one kind, in order), `message(n)` (the n-th received mail as read-mail
 * reads it, from 1) and `stop()`.
 */
export async function startMailServer(work) {
  const certificates = path.join(work, "mail-certificates");
  execFileSync(path.join(support, "make-test-certificates"), [certificates]);
  const record = path.join(work, "mail");
  const server = spawn(
    python,
    [path.join(support, "smtp-test-server"), record, String(mailLogin.port), "--tls", "implicit",
      "--cert", path.join(certificates, "server", "cert.pem"), "--key", path.join(certificates, "server", "key.pem"),
      "--user", mailLogin.user, "--password", mailLogin.password],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("ready")) resolve();
    });
    server.once("exit", (code) => reject(new Error(`smtp-test-server ended (${code}) before it listened`)));
  });
  const events = async (kind) =>
    (await readFile(path.join(record, "events"), "utf8").catch(() => ""))
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .filter((event) => event.event === kind);
  const message = (n) =>
    JSON.parse(execFileSync(python, [path.join(support, "read-mail"), path.join(record, `message-${n}.eml`)], { encoding: "utf8" }));
  return { events, message, stop: () => server.kill("SIGTERM") };
}

/** The mail password kept in the keyring for `user` ("{user name} at {host}"), or "" when none is. */
export function storedMailPassword(user = mailKeyringUser) {
  try {
    return execFileSync("secret-tool", ["lookup", "service", "Lekta: Send to Kindle", "username", user], { encoding: "utf8" });
  } catch {
    return "";
  }
}
