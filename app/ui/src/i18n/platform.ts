// The platform the page runs on, decided once from the user-agent text.

export type Platform = "windows" | "linux" | "mac";

export function platformOf(userAgent: string): Platform {
  if (userAgent.includes("Windows")) return "windows";
  if ((userAgent.includes("Linux") || userAgent.includes("X11")) && !userAgent.includes("Android")) return "linux";
  return "mac";
}

export const platform: Platform = platformOf(typeof navigator === "undefined" ? "" : navigator.userAgent);
