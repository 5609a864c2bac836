import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appApi } from "../api";
import { setLanguage } from "../i18n";
import { LegalLinks } from "./LegalLinks";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setLanguage("en");
});

describe("LegalLinks", () => {
  it("opens the page in the current language, and shows its address when that fails", async () => {
    setLanguage("de");
    const openLink = vi.spyOn(appApi, "openLink").mockImplementation((url) => (url.endsWith("/terms") ? Promise.resolve(null) : Promise.reject("no xdg-open")));
    render(<LegalLinks />);
    const [terms, privacy] = screen.getAllByRole("button");
    await act(async () => fireEvent.click(terms));
    await act(async () => fireEvent.click(privacy));
    expect(openLink.mock.calls).toEqual([["https://lekta.app/de/terms"], ["https://lekta.app/de/privacy"]]);
    expect(screen.getAllByRole("button")).toHaveLength(1);
    expect(screen.getByText("https://lekta.app/de/privacy")).toBeTruthy();
  });
});
