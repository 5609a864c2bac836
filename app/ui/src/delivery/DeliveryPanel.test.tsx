import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appApi, defaultServerInfo, type KindleSettings } from "../api";
import { setLanguage } from "../i18n/language";
import { deferred } from "../library/testing";
import { defaultKindleSettings } from "./deliveryForm";
import { DeliveryPanel, type DeliveryPanelProps } from "./DeliveryPanel";
import { DeliverySection } from "./DeliverySection";
import { ReaderSetupDialog } from "./ReaderSetupDialog";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setLanguage("en");
});

const settle = () => act(async () => {});
const field = (name: string) => screen.getByLabelText(name, { selector: "input, select" }) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const mail = { kindle: ["ida@kindle.com"], from: "ida@posteo.de", host: "posteo.de", port: 587, username: "ida" };
const stored = (over: Partial<KindleSettings> = {}): KindleSettings => ({ ...defaultKindleSettings, ...over });

function mockDelivery(over: Partial<Record<"kindleDelivery" | "sendTestBook" | "openLink" | "amazonsAppInstalled" | "openAmazonsApp", () => Promise<unknown>>> = {}) {
  return {
    kindleDelivery: vi.spyOn(appApi, "kindleDelivery").mockImplementation((over.kindleDelivery ?? (() => Promise.resolve({ sender: "books-7@lekta.app", subscribed: false, free: 0, left: 0 }))) as never),
    sendTestBook: vi.spyOn(appApi, "sendTestBook").mockImplementation((over.sendTestBook ?? (() => Promise.resolve(null))) as never),
    openLink: vi.spyOn(appApi, "openLink").mockImplementation((over.openLink ?? (() => Promise.resolve(null))) as never),
    amazonsAppInstalled: vi.spyOn(appApi, "amazonsAppInstalled").mockImplementation((over.amazonsAppInstalled ?? (() => Promise.resolve(false))) as never),
    openAmazonsApp: vi.spyOn(appApi, "openAmazonsApp").mockImplementation((over.openAmazonsApp ?? (() => Promise.resolve(true))) as never),
  };
}

async function showPanel(props: Partial<DeliveryPanelProps> = {}) {
  const onSave = vi.fn((_settings: KindleSettings, _password: string) => Promise.resolve(null));
  const all: DeliveryPanelProps = { settings: stored(), server: defaultServerInfo, email: null, busy: false, onSave, platform: "linux", ...props };
  const view = render(<DeliveryPanel {...all} />);
  await settle();
  return { ...view, onSave: all.onSave as typeof onSave, props: all };
}

describe("the e-reader form", () => {
  it("starts at Choose... and shows the first-setup text for a Kindle", async () => {
    mockDelivery();
    render(<ReaderSetupDialog settings={stored()} firstSetup server={defaultServerInfo} email={null} onSave={vi.fn()} onClose={vi.fn()} />);
    await settle();
    const reader = field("Your e-reader") as unknown as HTMLSelectElement;
    expect(reader.value).toBe("");
    expect([...reader.options].map((o) => o.textContent)).toEqual(["Choose...", "Kindle", "Kobo", "PocketBook", "tolino", "Another one"]);
    expect(screen.queryByText(/How should your books get to your Kindle/)).toBeNull();
    fireEvent.change(reader, { target: { value: "kindle" } });
    await settle();
    expect(screen.getByText("How should your books get to your Kindle? You can change this later in the settings.")).toBeTruthy();
    expect([...reader.options].map((o) => o.textContent)).not.toContain("Choose...");
  });

  it.each([
    ["linux", defaultServerInfo, ["Lekta", "Your email"]],
    ["linux", { ...defaultServerInfo, kindle: false }, ["Your email"]],
    ["mac", defaultServerInfo, ["Lekta", "Amazon's app", "Your email"]],
  ] as const)("on %s offers the methods %#", async (platform, server, offered) => {
    mockDelivery();
    await showPanel({ settings: stored({ reader: "kindle", method: "app" }), server, platform });
    const options = [...document.querySelectorAll(".method-option strong")].map((o) => o.textContent);
    expect(options).toEqual(offered);
  });

  it("shows the cable steps with the reader's hint and the tolino hint", async () => {
    await showPanel({ settings: stored({ reader: "tolino" }) });
    expect(screen.getByText("If it asks what to do, let the computer use it as a drive.")).toBeTruthy();
    expect(screen.getByText(/Newer tolino readers may not show up as a drive/)).toBeTruthy();
    expect(button("support@lekta.app")).toBeTruthy();
    fireEvent.change(field("Your e-reader"), { target: { value: "kobo" } });
    await settle();
    expect(screen.getByText("Then tap Connect on the Kobo.")).toBeTruthy();
    expect(screen.queryByText(/Newer tolino readers/)).toBeNull();
  });

  it("fills the server from a preset with Mail server closed, and opens it with port 465 for another provider", async () => {
    await showPanel({ settings: stored({ reader: "kindle", method: "email" }) });
    expect(button("Check and save")).toBeTruthy();
    const details = document.querySelector("details.mail-server") as HTMLDetailsElement;
    type("Your email address", "ida@gmail.com");
    await settle();
    expect(details.open).toBe(false);
    expect([field("Server").value, field("Port").value, field("User name").value]).toEqual(["smtp.gmail.com", "465", "ida@gmail.com"]);
    expect(screen.getByText("Use an app password made in your account's security settings, not your normal one.")).toBeTruthy();
    expect(screen.getByText("Kept in your system's keyring")).toBeTruthy();
    type("Your email address", "ida@posteo.de");
    await settle();
    expect(details.open).toBe(true);
    expect([field("Server").value, field("Port").value]).toEqual(["", "465"]);
  });

  it("makes the password optional while the host and user name are the stored ones", async () => {
    await showPanel({ settings: stored({ reader: "kindle", method: "email", mail }) });
    const password = () => field("Password");
    expect([password().required, password().placeholder]).toEqual([false, "Saved"]);
    type("Server", "smtp.posteo.de");
    expect([password().required, password().placeholder]).toEqual([true, ""]);
    type("Server", "posteo.de");
    type("User name", "ida@posteo.de");
    expect(password().required).toBe(true);
    type("User name", "ida");
    expect(password().required).toBe(false);
  });

  it("saves the edited settings with the typed password, keeps the form on failure and empties the password after success", async () => {
    const failure = deferred<null>();
    const onSave = vi.fn().mockReturnValueOnce(failure.promise).mockResolvedValue(null);
    await showPanel({ settings: stored({ reader: "kindle", drive: "K", method: "lekta", lekta: ["old@kindle.com"] }), onSave });
    fireEvent.click(screen.getByLabelText(/Your email/, { selector: "input[type=radio]" }));
    type("Kindle email address", "a@kindle.com; b@kindle.com");
    type("Your email address", "ida@gmail.com");
    type("Password", "app-pw");
    fireEvent.click(button("Check and save"));
    await settle();
    expect(button("Signing in...").disabled).toBe(true);
    expect(field("Password").matches(":disabled")).toBe(true);
    failure.reject("The mail server did not accept the user name or password. Gmail, iCloud and Yahoo need an app password, not your normal one. (535)");
    await settle();
    expect(screen.getByRole("alert").textContent).toMatch(/^The mail server did not accept/);
    expect(field("Password").value).toBe("app-pw");
    fireEvent.click(button("Check and save"));
    await settle();
    expect(onSave).toHaveBeenLastCalledWith(
      { reader: "kindle", drive: "K", method: "email", mail: { kindle: ["a@kindle.com", "b@kindle.com"], from: "ida@gmail.com", host: "smtp.gmail.com", port: 465, username: "ida@gmail.com" }, lekta: ["old@kindle.com"] },
      "app-pw",
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field("Password").value).toBe("");
    expect(field("Password").placeholder).toBe("Saved");
  });

  it("disables the fields and the button while another action runs", async () => {
    const { rerender, props } = await showPanel({ settings: stored({ reader: "kobo" }) });
    expect(button("Save").disabled).toBe(false);
    rerender(<DeliveryPanel {...props} busy />);
    expect(button("Save").disabled).toBe(true);
    expect(field("Your e-reader").matches(":disabled")).toBe(true);
  });
});

describe("the settings section", () => {
  it("shows nothing while the settings are asked for, then the form", async () => {
    const answer = deferred<KindleSettings>();
    const { container } = render(<DeliverySection server={defaultServerInfo} email={null} busy={false} onSave={vi.fn()} api={{ kindleSettings: () => answer.promise }} />);
    await settle();
    expect(container.innerHTML).toBe("");
    answer.resolve(stored({ reader: "pocketbook" }));
    await settle();
    expect(screen.getByText("Then choose PC Link on the PocketBook.")).toBeTruthy();
  });

  it("shows a failure translated", async () => {
    setLanguage("de");
    render(<DeliverySection server={defaultServerInfo} email={null} busy={false} onSave={vi.fn()} api={{ kindleSettings: () => Promise.reject("No such file or directory (os error 2)") }} />);
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Datei oder Ordner gibt es nicht");
  });
});

describe("the account server's panel", () => {
  const kindle = stored({ reader: "kindle", method: "lekta", lekta: ["ida@kindle.com"] });

  it("asks for the sender when it opens, on Try again and for another account", async () => {
    const asked = [() => Promise.reject("Lekta's server could not be reached: timeout"), () => Promise.resolve({ sender: "books-7@lekta.app" }), () => Promise.resolve({ sender: "books-8@lekta.app" })];
    const api = mockDelivery({ kindleDelivery: () => asked.shift()!() });
    const { rerender, props } = await showPanel({ settings: kindle, email: "ida@example.com" });
    expect(screen.getByRole("alert").textContent).toBe("Lekta's server could not be reached: timeout Try again");
    expect((button("Send a test book")).disabled).toBe(true);
    fireEvent.click(button("Try again"));
    await settle();
    expect(screen.getByText("books-7@lekta.app")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    rerender(<DeliveryPanel {...props} email="ida@example.com" />);
    await settle();
    expect(api.kindleDelivery).toHaveBeenCalledTimes(2);
    rerender(<DeliveryPanel {...props} email="jan@example.com" />);
    await settle();
    expect(api.kindleDelivery).toHaveBeenCalledTimes(3);
    expect(screen.getByText("books-8@lekta.app")).toBeTruthy();
  });

  it("sends the test book with the typed addresses, the translated texts and the language", async () => {
    setLanguage("de");
    const first = deferred<null>();
    const results = [() => first.promise, () => Promise.reject("Lekta can send to three Kindles at most.")];
    const api = mockDelivery({ sendTestBook: () => results.shift()!() });
    await showPanel({ settings: kindle });
    const sendTest = () => document.querySelector(".delivery-steps li:nth-child(3) button") as HTMLButtonElement;
    fireEvent.change(document.querySelector(".delivery-steps input")!, { target: { value: "a@kindle.com, b@kindle.com" } });
    fireEvent.click(sendTest());
    await settle();
    expect(sendTest().disabled).toBe(true);
    expect(api.sendTestBook).toHaveBeenCalledWith(["a@kindle.com", "b@kindle.com"], "Lekta-Test", expect.stringMatching(/\S/), "de");
    expect(api.sendTestBook.mock.calls[0][2]).not.toBe("It works. Books you send from Lekta will arrive here.");
    first.resolve(null);
    await settle();
    expect(screen.getByRole("status").textContent).toMatch(/\S/);
    fireEvent.click(sendTest());
    await settle();
    expect(screen.getByRole("alert").textContent).not.toBe("Lekta can send to three Kindles at most.");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("opens the chosen Amazon site's approval page, preselected by language", async () => {
    setLanguage("es");
    const api = mockDelivery();
    await showPanel({ settings: kindle });
    expect((screen.getByRole("combobox", { name: /Amazon/ }) as HTMLSelectElement).value).toBe("amazon.es");
    fireEvent.click(screen.getAllByRole("button").find((b) => b.closest("li:nth-child(2)") && !b.textContent?.includes("@") && b.textContent !== "Copiar")!);
    await settle();
    expect(api.openLink).toHaveBeenCalledWith("https://www.amazon.es/hz/mycd/myx#/home/settings/pdoc");
  });
});

describe("Amazon's app panel", () => {
  it("asks whether the app is installed when it opens and whenever the window gets the focus", async () => {
    const answers = [false, true];
    const api = mockDelivery({ amazonsAppInstalled: () => Promise.resolve(answers.shift() ?? true) });
    await showPanel({ settings: stored({ reader: "kindle", method: "app" }), server: { ...defaultServerInfo, kindle: false }, platform: "mac" });
    expect(button("Open Send to Kindle").disabled).toBe(true);
    expect(button("Get it from Amazon")).toBeTruthy();
    expect(screen.queryByText(/If you would rather not install anything/)).toBeNull();
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(api.amazonsAppInstalled).toHaveBeenCalledTimes(2);
    expect(screen.getByText("It is installed on this computer.")).toBeTruthy();
    fireEvent.click(button("Open Send to Kindle"));
    await settle();
    expect(api.openAmazonsApp).toHaveBeenCalledTimes(1);
  });
});
