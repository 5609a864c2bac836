import type { ServerInfo } from "./types";

/** The default account server as the page describes it until `server` has answered. */
export const defaultServerInfo: Readonly<ServerInfo> = Object.freeze({
  url: null,
  name: "Lekta",
  billing: true,
  login: ["email_code"],
  registration: "open",
  password_min: 0,
  kindle: true,
  storage_gb: 3,
  max_file_mb: 95,
});
