// The user's choice of light, dark or the desktop's appearance. It sets the window's theme;
// the palette follows the web view's colour scheme.
import { appApi } from "../api/appApi";
import { platform, type Platform } from "../i18n/platform";
import { readStored, writeStored } from "../storage";

export type Appearance = "light" | "dark" | "system";

/** The settings page's order. */
export const appearanceOrder: readonly Appearance[] = ["system", "light", "dark"];

/** English labels of the choices; shown through `translate`. */
export const appearanceLabels: Readonly<Record<Appearance, string>> = {
  system: "Automatic",
  light: "Light",
  dark: "Dark",
};

const storageKey = "lekta.appearance";

/** The stored appearance; anything but "light" or "dark" counts as "system". */
export function readAppearance(): Appearance {
  const stored = readStored(storageKey);
  return stored === "light" || stored === "dark" ? stored : "system";
}

/** Sets the window's theme; "system" gives it back to the desktop. Fails when refused. */
export async function applyAppearance(appearance: Appearance): Promise<void> {
  await appApi.setTheme(appearance === "system" ? null : appearance);
}

/** Applies the appearance and, only once that worked, stores it. */
export async function saveAppearance(appearance: Appearance): Promise<void> {
  await applyAppearance(appearance);
  writeStored(storageKey, appearance);
}

/** The class on the root element that selects the platform's rules; macOS has none. */
export function applyPlatformClass(root: HTMLElement = document.documentElement, on: Platform = platform): void {
  if (on !== "mac") root.classList.add(on);
}

/**
 * At load, before the page renders: restore a chosen appearance and mark the platform. The page
 * does not wait for the theme; a failure is only logged. Answers when applying has settled.
 */
export function startAppearance(): Promise<void> {
  const appearance = readAppearance();
  const applied =
    appearance === "system"
      ? Promise.resolve()
      : applyAppearance(appearance).catch((error: unknown) => console.error("appearance not applied:", error));
  applyPlatformClass();
  return applied;
}
