import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppProps } from "./App";
import { currentLanguage, setLanguage } from "./i18n/language";
import { Root } from "./Root";
import { translate } from "./i18n/translate";

let mounts = 0;

vi.mock("./App", () => ({
  App({ startOnSettings, onLanguageChange }: AppProps) {
    // State that survives re-renders but not a rebuild.
    const [mount] = useState(() => ++mounts);
    return (
      <div>
        <p data-testid="frame">
          {mount} {startOnSettings ? "settings" : "library"} {translate("Status")}
        </p>
        <button onClick={() => onLanguageChange("es")}>es</button>
      </div>
    );
  },
}));

afterEach(() => {
  cleanup();
  localStorage.clear();
  setLanguage("en");
});

describe("Root", () => {
  it("rebuilds the screens in the chosen language and opens the settings page", () => {
    render(<Root />);
    expect(document.documentElement.lang).toBe("en");
    expect(screen.getByTestId("frame").textContent).toBe("1 library Status");

    act(() => {
      fireEvent.click(screen.getByText("es"));
    });

    expect(screen.getByTestId("frame").textContent).toBe("2 settings Estado");
    expect(document.documentElement.lang).toBe("es");
    expect(currentLanguage()).toBe("es");
    expect(localStorage.getItem("lekta.language")).toBe("es");
  });
});
