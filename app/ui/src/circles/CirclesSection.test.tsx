import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeServer } from "../account/testing";
import type { ServerInfo } from "../api";
import { setLanguage } from "../i18n/language";
import { deferred } from "../library/testing";
import { CirclesSection } from "./CirclesSection";
import type { CirclesAnswer } from "./circleFacts";
import { ben, makeCircle, makeInvitation, mockCircleApi, you } from "./testing";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setLanguage("en");
});

const settle = () => act(async () => {});
const circlesServer = makeServer({ circles: true, family_size: 6 });
const answered = (answer: Partial<CirclesAnswer>) => () => Promise.resolve({ circles: [], invitations: [], ...answer });
const buttonNames = () => screen.queryAllByRole("button").map((b) => b.textContent);
const enabled = (name: string) => !(screen.getByRole("button", { name }) as HTMLButtonElement).disabled;

async function show(server: ServerInfo = circlesServer) {
  const shown = render(<CirclesSection server={server} />);
  await settle();
  return shown;
}

describe("CirclesSection loading", () => {
  it("shows the loading line, then the first load's failure alone until it is shown anew", async () => {
    const first = deferred();
    const api = mockCircleApi({ circles: () => first.promise });
    const shown = render(<CirclesSection server={circlesServer} />);
    expect(screen.getByText("Looking for your circles...")).toBeTruthy();
    first.reject("You have been logged out. Log in again in the settings.");
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("You have been logged out. Log in again in the settings.");
    expect(buttonNames()).toEqual([]);
    expect(screen.queryByText("Looking for your circles...")).toBeNull();
    shown.unmount();
    api.circles.mockImplementation(answered({}));
    await show();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("You are not in a circle yet.")).toBeTruthy();
  });

  it.each([
    // case, answer, start buttons, the empty line shown
    ["an empty answer", {}, ["Start a family", "Start a circle of friends"], true],
    ["an answer without lists", null, ["Start a family", "Start a circle of friends"], true],
    ["only an invitation", { invitations: [makeInvitation({ kind: "friends" })] }, ["Start a family", "Start a circle of friends"], false],
    ["in a circle of friends", { circles: [makeCircle({ kind: "friends", name: "Book club" })] }, ["Start a family", "Start a circle of friends"], false],
    ["in a family", { circles: [makeCircle()] }, ["Start a circle of friends"], false],
  ])("%s", async (_case, answer, starts, empty) => {
    mockCircleApi({ circles: () => Promise.resolve(answer) });
    await show();
    const startButtons = buttonNames().filter((name) => name?.startsWith("Start "));
    expect(startButtons).toEqual(starts);
    expect(screen.queryByText("You are not in a circle yet.") !== null).toBe(empty);
  });
});

describe("CirclesSection invitations", () => {
  it("keeps a family invitation from joining while in a family; a circle of friends can still be joined", async () => {
    const api = mockCircleApi({
      circles: answered({
        circles: [makeCircle()],
        invitations: [makeInvitation(), makeInvitation({ id: "i2", kind: "friends", name: "Readers", from: "li@example.com", members: 1 })],
      }),
    });
    await show();
    const list = screen.getByRole("list", { name: "Invitations" });
    const [family, friends] = within(list).getAllByRole("listitem");
    expect(family.querySelector("p")!.textContent).toBe("ngozi@example.com invites you to their family, The Okafors.");
    expect(family.textContent).toContain("3 people in it");
    expect((within(family).getByRole("button", { name: "Join" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(family).getByText("You are already in a family. Leave it first to join another.")).toBeTruthy();
    expect(friends.querySelector("p")!.textContent).toBe("li@example.com invites you to Readers, a circle of friends.");
    expect(friends.textContent).toContain("1 person in it");
    expect(friends.textContent).not.toContain("already in a family");
    fireEvent.click(within(friends).getByRole("button", { name: "Join" }));
    await settle();
    expect(api.acceptInvitation).toHaveBeenCalledWith("i2");
  });

  it("sends one accept_invitation for two quick clicks, and loads the circles after it", async () => {
    const accepting = deferred();
    const api = mockCircleApi({ circles: answered({ invitations: [makeInvitation()] }), acceptInvitation: () => accepting.promise });
    await show();
    const join = screen.getByRole("button", { name: "Join" });
    fireEvent.click(join);
    fireEvent.click(join);
    await settle();
    expect(api.acceptInvitation).toHaveBeenCalledTimes(1);
    expect(enabled("Decline")).toBe(false);
    expect(enabled("Start a family")).toBe(false);
    api.circles.mockImplementation(answered({ circles: [makeCircle({ owner: false, members: [{ ...you, owner: false }, { ...ben, owner: true }] })] }));
    accepting.resolve(null);
    await settle();
    expect(api.circles).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("region", { name: "The Lunds" })).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Invitations" })).toBeNull();
  });

  it.each([
    // case, the command's failure, the reload's failure, the error shown
    ["the command fails", "That invitation no longer works.", null, "That invitation no longer works."],
    ["the reload fails", null, "The server could not be reached: refused", "The server could not be reached: refused"],
    ["both fail", "That invitation no longer works.", "The server could not be reached: refused", "That invitation no longer works."],
  ])("%s: the block shows the error and the newest answer it has", async (_case, commandError, reloadError, shown) => {
    const api = mockCircleApi({
      circles: answered({ invitations: [makeInvitation()] }),
      declineInvitation: () => (commandError ? Promise.reject(commandError) : Promise.resolve(null)),
    });
    await show();
    if (reloadError) api.circles.mockImplementation(() => Promise.reject(reloadError));
    fireEvent.click(screen.getByRole("button", { name: "Decline" }));
    await settle();
    expect(api.circles).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(screen.getByRole("list", { name: "Invitations" })).toBeTruthy();
    expect(enabled("Decline")).toBe(true);
  });
});

describe("CircleCard", () => {
  it.each([
    // case, circle, header, invite form shown, full hint
    ["a family with room", makeCircle({ members: [you, ben], invites: [{ id: "v1", email: "cy@example.com" }], size: 5 }), "Family: 2 of 5 people", true, null],
    ["a full family, for its owner", makeCircle({ members: [you, ben], invites: [{ id: "v1", email: "cy@example.com" }], size: 3 }), "Family: 2 of 3 people", false, "The family is full."],
    ["a full circle of friends, for its owner", makeCircle({ kind: "friends", members: [you, ben], size: 2 }), "Friends: 2 people", false, "The circle is full."],
    ["a friend's circle with one member", makeCircle({ kind: "club", owner: false, members: [{ ...you, owner: false }], size: 20 }), "Friends: 1 person", false, null],
    ["a full family, for a member", makeCircle({ owner: false, members: [{ ...you, owner: false }, { ...ben, owner: true }], size: 2 }), "Family: 2 of 2 people", false, null],
  ])("%s", async (_case, circle, header, form, full) => {
    mockCircleApi({ circles: answered({ circles: [circle] }) });
    await show();
    const card = screen.getByRole("region", { name: circle.name });
    expect(card.querySelector(".circle-count")!.textContent).toBe(header);
    expect(within(card).queryByRole("textbox", { name: "Email address to invite" }) !== null).toBe(form);
    expect(within(card).queryByText(/is full\.$/)?.textContent ?? null).toBe(full);
  });

  it("shows members with their parts and the owner's buttons; a member only leaves", async () => {
    const invites = [{ id: "v1", email: "cy@example.com" }];
    mockCircleApi({
      circles: answered({
        circles: [
          makeCircle({ members: [you, ben], invites }),
          makeCircle({ id: "c2", kind: "friends", name: "Readers", owner: false, members: [{ ...ben, owner: true }, { ...you, owner: false }], invites }),
        ],
      }),
    });
    await show();
    const owned = screen.getByRole("region", { name: "The Lunds" });
    const people = (card: HTMLElement) => [...card.querySelectorAll(".circle-person")].map((p) => p.textContent);
    expect(people(owned)).toEqual(["ida@example.comYou started it", "ben@example.com", "cy@example.comInvited"]);
    expect(within(owned).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Rename",
      "Remove ben@example.com",
      "Take back the invitation to cy@example.com",
      "Invite",
      "End the family...",
    ]);
    const joined = screen.getByRole("region", { name: "Readers" });
    expect(people(joined)).toEqual(["ben@example.comStarted it", "ida@example.comYou", "cy@example.comInvited"]);
    expect(within(joined).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Take back the invitation to cy@example.com",
      "Leave...",
    ]);
  });

  it("invites the trimmed address and words the status line by the answer; a failure keeps the field", async () => {
    const api = mockCircleApi({ circles: answered({ circles: [makeCircle()] }) });
    await show();
    // By its place: the label changes with the language below.
    const field = () => document.querySelector<HTMLInputElement>(".circle-invite-form input")!;
    expect(field().getAttribute("aria-label")).toBe("Email address to invite");
    const invite = async (typed: string) => {
      fireEvent.change(field(), { target: { value: typed } });
      fireEvent.submit(field().form!);
      await settle();
    };
    api.inviteToCircle.mockImplementation(() => Promise.resolve(true));
    await invite("  ben@example.com ");
    expect(api.inviteToCircle).toHaveBeenLastCalledWith("c1", "ben@example.com", "en");
    expect(screen.getByRole("status").textContent).toBe("Invited ben@example.com. They got an email about it.");
    expect(field().value).toBe("");
    api.inviteToCircle.mockImplementation(() => Promise.reject("That person is already in the circle."));
    await invite("cy@example.com");
    expect(field().value).toBe("cy@example.com");
    expect(screen.getByRole("alert").textContent).toBe("That person is already in the circle.");
    expect(screen.getByRole("status").textContent).toBe("Invited ben@example.com. They got an email about it.");
    api.inviteToCircle.mockImplementation(() => Promise.resolve(false));
    setLanguage("de");
    await invite("cy@example.com");
    expect(api.inviteToCircle).toHaveBeenLastCalledWith("c1", "cy@example.com", "de");
    setLanguage("en");
    await invite("dee@example.com");
    expect(screen.getByRole("status").textContent).toBe("Invited dee@example.com. They see it in Lekta when they log in with that address.");
  });

  it("takes an invite back through the runner", async () => {
    const api = mockCircleApi({ circles: answered({ circles: [makeCircle({ owner: false, members: [{ ...you, owner: false }], invites: [{ id: "v1", email: "cy@example.com" }] })] }) });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Take back the invitation to cy@example.com" }));
    await settle();
    expect(api.takeBackInvite).toHaveBeenCalledWith("c1", "v1");
    expect(api.circles).toHaveBeenCalledTimes(2);
  });
});

describe("the dialogs of the block", () => {
  const open = async (name: string) => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
    return screen.getByRole("dialog");
  };

  it.each([
    // opened by, title, action, the command and its arguments
    ["Start a family", "Start a family", "Start", "createCircle", ["family", "Ida's"]],
    ["Start a circle of friends", "Start a circle of friends", "Start", "createCircle", ["friends", "Ida's"]],
  ] as const)("%s names the circle and creates it", async (opener, title, action, command, args) => {
    const api = mockCircleApi({ circles: answered({}) });
    await show();
    const dialog = await open(opener);
    expect(within(dialog).getByRole("heading").textContent).toBe(title);
    const name = within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement;
    expect(name.placeholder).toBe(opener === "Start a family" ? "The Smiths" : "Book club");
    fireEvent.change(name, { target: { value: "  Ida's  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: action }));
    await settle();
    expect(api[command]).toHaveBeenCalledWith(...args);
    expect(api.circles).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    // server, the family hint
    ["a server with family_size 6", circlesServer, "Up to 6 people, you included, who share the books they choose with each other."],
    ["a server without family_size", makeServer({ circles: true }), "Up to 5 people, you included, who share the books they choose with each other."],
    ["a server with family_size 0", makeServer({ circles: true, family_size: 0 }), "Up to 5 people, you included, who share the books they choose with each other."],
  ])("the start dialog's hint on %s", async (_case, server, hint) => {
    mockCircleApi({ circles: answered({}) });
    await show(server);
    const dialog = await open("Start a family");
    expect(within(dialog).getByText(hint)).toBeTruthy();
  });

  it("takes names of 60 characters and no more; a name of spaces cannot be submitted", async () => {
    const api = mockCircleApi({ circles: answered({ circles: [makeCircle()] }) });
    await show();
    const dialog = await open("Rename");
    expect(within(dialog).getByRole("heading").textContent).toBe("Rename The Lunds");
    const name = within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement;
    expect(name.value).toBe("The Lunds");
    expect(name.maxLength).toBe(60);
    expect(within(dialog).queryByText(/Up to/)).toBeNull();
    const rename = within(dialog).getByRole("button", { name: "Rename" }) as HTMLButtonElement;
    fireEvent.change(name, { target: { value: "   " } });
    expect(rename.disabled).toBe(true);
    fireEvent.submit(name.form!);
    await settle();
    expect(api.renameCircle).not.toHaveBeenCalled();
    fireEvent.change(name, { target: { value: "x".repeat(60) } });
    fireEvent.click(rename);
    await settle();
    expect(api.renameCircle).toHaveBeenCalledWith("c1", "x".repeat(60));
  });

  it.each([
    // opened by, circle, title, action, the command and its arguments
    ["End the family...", makeCircle(), "End The Lunds?", "End", "endCircle", ["c1"]],
    ["End the circle...", makeCircle({ kind: "friends" }), "End The Lunds?", "End", "endCircle", ["c1"]],
    ["Leave...", makeCircle({ owner: false, members: [{ ...ben, owner: true }, { ...you, owner: false }] }), "Leave The Lunds?", "Leave", "removeFromCircle", ["c1", "m-you"]],
    ["Remove ben@example.com", makeCircle({ members: [you, ben] }), "Remove ben@example.com?", "Remove", "removeFromCircle", ["c1", "m-ben"]],
  ] as const)("%s asks first, in the danger colour, and stays open when the circles cannot be loaded after it", async (opener, circle, title, action, command, args) => {
    const api = mockCircleApi({ circles: answered({ circles: [circle] }) });
    await show();
    const dialog = await open(opener);
    expect(within(dialog).getByRole("heading").textContent).toBe(title);
    api.circles.mockImplementation(() => Promise.reject("The server could not be reached: refused"));
    const submit = within(dialog).getByRole("button", { name: action });
    expect(submit.className).toBe("danger");
    fireEvent.click(submit);
    await settle();
    expect(api[command]).toHaveBeenCalledWith(...args);
    expect(within(screen.getByRole("dialog")).getByRole("alert").textContent).toBe("The server could not be reached: refused");
    api.circles.mockImplementation(answered({}));
    fireEvent.click(within(dialog).getByRole("button", { name: action }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("You are not in a circle yet.")).toBeTruthy();
  });

  it("keeps the dialog open while it saves: Escape and Cancel do nothing until it is done", async () => {
    const creating = deferred();
    mockCircleApi({ circles: answered({}), createCircle: () => creating.promise });
    await show();
    const dialog = await open("Start a circle of friends");
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "Readers" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Start" }));
    await settle();
    expect(within(dialog).getByRole("button", { name: "Saving..." })).toBeTruthy();
    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    creating.resolve(null);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
