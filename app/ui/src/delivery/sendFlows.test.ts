import { afterEach, describe, expect, it, vi } from "vitest";
import type { Book, CopyReport, KindleSettings, ReaderDrive } from "../api";
import { settle, startedFrame } from "../frame/testing";
import { setLanguage } from "../i18n/language";
import { deferred, makeBook } from "../library/testing";
import { defaultKindleSettings } from "./deliveryForm";
import { sendLabels } from "./readers";
import { copyMessage, findReader, sendFlows, type SendApi } from "./sendFlows";

afterEach(() => setLanguage("en"));

const dune = makeBook({ id: 1, title: "Dune" });
const emma = makeBook({ id: 2, title: "Emma" });
const ulysses = makeBook({ id: 3, title: "Ulysses" });
const onlyInAccount = makeBook({ id: 4, title: "Far", files: [], elsewhere: [{ sha256: "s", format: "epub", protection: "none", size: 9, ready: true }] });
const kobo: ReaderDrive = { path: "/media/ida/KOBOeReader", name: "KOBOeReader", reader: "kobo" };
const stick: ReaderDrive = { path: "/media/ida/STICK", name: "STICK", reader: null };
const mail = { kindle: ["ida@kindle.com", "ida2@kindle.com"], from: "ida@posteo.de", host: "posteo.de", port: 465, username: "ida" };
const settings = (over: Partial<KindleSettings>): KindleSettings => ({ ...defaultKindleSettings, ...over });

/** A frame over the fake library, and the delivery commands as mocks recording their calls in order. */
async function setUp(stored: KindleSettings, over: Partial<SendApi> = {}, server = { kindle: true }) {
  const { frame } = await startedFrame({ books: [dune, emma, ulysses, onlyInAccount] }, { server: () => Promise.resolve({ name: "Lekta", billing: true, ...server }) });
  await settle();
  const calls: string[] = [];
  const record = <T,>(name: string, answer: (...args: never[]) => Promise<T>) =>
    vi.fn((...args: unknown[]) => {
      calls.push(`${name} ${JSON.stringify(args)}`);
      return answer(...(args as never[]));
    });
  const api: SendApi = {
    kindleSettings: record("kindle_settings", () => Promise.resolve(stored)),
    saveKindleSettings: record("save_kindle_settings", () => Promise.resolve(null)),
    readerDrives: record("reader_drives", () => Promise.resolve([stick, kobo])),
    rememberReaderDrive: record("remember_reader_drive", () => Promise.resolve(null)),
    copyToReader: record("copy_to_reader", () => Promise.resolve({ copied: 1, already: 0, warnings: [] })),
    ejectReader: record("eject_reader", () => Promise.resolve(null)),
    emailToKindle: record("email_to_kindle", () => Promise.resolve(null)),
    sendToKindle: record("send_to_kindle", () => Promise.resolve({ app_missing: true, sent: 0, warnings: [] })),
    downloadBook: record("download_book", () => Promise.resolve({ ...onlyInAccount, files: [{ id: 40, format: "epub", protection: "none", path: "/l/4.epub", size: 9, sha256: "s" }] } as Book)),
  };
  for (const [method, fn] of Object.entries(over)) {
    const command = method.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());
    api[method as keyof SendApi] = record(command, fn as never) as never;
  }
  const flows = sendFlows(frame, api);
  return { frame, flows, calls, state: () => frame.getState() };
}

describe("the send labels", () => {
  it.each([
    [null, "Send to e-reader", "E-reader"],
    ["other", "Send to e-reader", "E-reader"],
    ["kindle", "Send to Kindle", "Kindle"],
    ["pocketbook", "Send to PocketBook", "PocketBook"],
    ["tolino", "Send to tolino", "tolino"],
  ] as const)("%s: %s / %s", (kind, long, short) => {
    expect(sendLabels(kind)).toEqual({ long, short });
  });
});

describe("the drive and the copy message", () => {
  it.each([
    ["the first drive of the kind", [stick, kobo, { ...kobo, path: "/media/ida/K2" }], "kobo", null, kobo.path],
    ["the kind before the remembered name", [stick, kobo], "kobo", "STICK", kobo.path],
    ["the remembered name when no kind matches", [kobo, stick], "tolino", "STICK", stick.path],
    ["a Kindle is found only by name", [{ ...stick, name: "Kindle" }], "kindle", null, undefined],
    ["other drives only", [stick], "other", null, undefined],
  ] as const)("%s", (_name, drives, kind, remembered, found) => {
    expect(findReader(drives, kind, remembered)?.path).toBe(found);
  });

  it.each([
    [{ copied: 2, already: 0 }, "Copied 2 books to your e-reader. Eject it before you pull the cable.", true],
    [{ copied: 1, already: 1 }, "Copied 1 book to your e-reader. 1 was already there. Eject it before you pull the cable.", true],
    [{ copied: 0, already: 3 }, "3 were already there. Eject it before you pull the cable.", true],
    [{ copied: 0, already: 0 }, "Nothing was copied.", false],
  ])("%j", (counts, message, eject) => {
    expect(copyMessage({ ...counts, warnings: [] } as CopyReport)).toEqual({ message, eject });
  });
});

describe("the send flow", () => {
  it("opens the first setup when no reader is stored, and sends nothing", async () => {
    const { flows, calls, state } = await setUp(settings({}));
    await flows.send([dune]);
    expect(calls).toEqual(["kindle_settings []"]);
    expect(state().readerSetup).toEqual({ settings: settings({}), firstSetup: true });
    expect(state().actionRunning).toBe(false);
  });

  it("copies to a recognised Kobo without a dialog, downloading account-only books first, and offers Eject", async () => {
    const { flows, calls, state } = await setUp(settings({ reader: "kobo" }), { copyToReader: () => Promise.resolve({ copied: 1, already: 1, warnings: ['"Far" is protected by DRM.'] }) });
    await flows.send([dune, onlyInAccount]);
    expect(calls).toEqual(["kindle_settings []", "reader_drives []", "download_book [4]", 'copy_to_reader [[1,4],"/media/ida/KOBOeReader"]']);
    expect(state().driveWait).toBeNull();
    expect(state().message).toBe("Copied 1 book to your e-reader. 1 was already there. Eject it before you pull the cable.");
    expect(state().warnings).toEqual(['"Far" is protected by DRM.']);
    expect(state().ejectOffer).toBe(kobo.path);

    await flows.eject();
    expect(calls.at(-1)).toBe('eject_reader ["/media/ida/KOBOeReader"]');
    expect(state()).toMatchObject({ message: "You can pull the cable now.", ejectOffer: null, warnings: [] });
  });

  it("offers no Eject when nothing was copied, and shows a failed copy's error without its progress", async () => {
    const { flows, state } = await setUp(settings({ reader: "pocketbook", drive: "STICK" }), { copyToReader: () => Promise.resolve({ copied: 0, already: 0, warnings: [] }) });
    await flows.send([dune]);
    expect(state()).toMatchObject({ message: "Nothing was copied.", ejectOffer: null });

    const failing = await setUp(settings({ reader: "kobo" }), { copyToReader: () => Promise.reject("The e-reader is no longer connected") });
    await failing.flows.send([dune]);
    expect(failing.state()).toMatchObject({ message: null, error: "The e-reader is no longer connected", ejectOffer: null });
  });

  it("waits in the drive chooser when no drive is the e-reader", async () => {
    const { flows, calls, state } = await setUp(settings({ reader: "other", drive: "OLD" }));
    await flows.send([dune, emma]);
    expect(calls).toEqual(["kindle_settings []", "reader_drives []"]);
    expect(state().driveWait).toEqual({ reader: "other", drive: "OLD", books: [dune, emma] });

    await flows.pickDrive([dune, emma], stick);
    expect(calls.slice(2)).toEqual(['remember_reader_drive ["STICK"]', 'copy_to_reader [[1,2],"/media/ida/STICK"]']);
  });

  it("opens the settings, not as first setup, for a server that does not deliver to Kindles", async () => {
    const { flows, calls, state } = await setUp(settings({ reader: "kindle", method: "lekta", lekta: ["a@kindle.com"] }), {}, { kindle: false });
    await flows.send([dune]);
    expect(calls).toEqual(["kindle_settings []"]);
    expect(state().readerSetup?.firstSetup).toBe(false);
  });

  it("emails through the server one book at a time: a failure in the middle is one error line, the others count", async () => {
    const second = deferred<string | null>();
    const answers = [() => Promise.resolve('"Dune" was copied without your edits: bad zip.'), () => second.promise, () => Promise.resolve(null)];
    const { flows, calls, state } = await setUp(settings({ reader: "kindle", method: "lekta", lekta: ["a@kindle.com"] }), { emailToKindle: () => answers.shift()!() });
    const sending = flows.send([dune, emma, ulysses]);
    await settle();
    expect(state().message).toBe("Emailing 2 of 3 to your Kindle...");
    expect(calls.at(-1)).toBe("email_to_kindle [2]");
    second.reject("Lekta's server could not be reached: timeout");
    await sending;
    expect(calls.filter((c) => c.startsWith("email_to_kindle"))).toEqual(["email_to_kindle [1]", "email_to_kindle [2]", "email_to_kindle [3]"]);
    expect(state()).toMatchObject({
      message: "Emailed 2 books to your Kindle. Amazon can take a few minutes to deliver.",
      warnings: ['"Dune" was copied without your edits: bad zip.'],
      error: "Lekta's server could not be reached: timeout",
    });
  });

  it("asks before mailing, and opens the form when there are no mail settings", async () => {
    const { flows, calls, state } = await setUp(settings({ reader: "kindle", method: "email", mail }));
    await flows.send([dune, onlyInAccount]);
    expect(calls).toEqual(["kindle_settings []", "download_book [4]"]);
    expect(state().emailConfirm?.books.map((b) => b.files.length)).toEqual([1, 1]);

    await flows.sendByEmail(state().emailConfirm!.books);
    expect(calls.slice(2)).toEqual(["email_to_kindle [1]", "email_to_kindle [4]"]);
    expect(state()).toMatchObject({ message: "Emailed 2 books to your Kindle. Amazon can take a few minutes to deliver.", error: null });

    const bare = await setUp(settings({ reader: "kindle", method: "email" }));
    await bare.flows.send([dune]);
    expect(bare.state()).toMatchObject({ emailConfirm: null, readerSetup: { firstSetup: false } });
  });

  it("hands the books to Amazon's app, and opens the first setup when the app is missing", async () => {
    const missing = await setUp(settings({ reader: "kindle", method: "app" }));
    await missing.flows.send([dune, emma]);
    expect(missing.calls).toEqual(["kindle_settings []", "send_to_kindle [[1,2]]"]);
    expect(missing.state().readerSetup?.firstSetup).toBe(true);

    const there = await setUp(settings({ reader: "kindle", method: "app" }), { sendToKindle: () => Promise.resolve({ app_missing: false, sent: 1, warnings: ['"Emma" is protected by DRM.'] }) });
    await there.flows.send([dune, emma]);
    expect(there.state()).toMatchObject({ readerSetup: null, message: "Opened 1 book in Send to Kindle. Choose Send there to finish.", warnings: ['"Emma" is protected by DRM.'] });
  });

  it("ends the action with the error of a failed download", async () => {
    const { flows, calls, state } = await setUp(settings({ reader: "kindle", method: "lekta", lekta: ["a@kindle.com"] }), { downloadBook: () => Promise.reject("This file is not in your Lekta Account yet. Open Lekta on the device that has it.") });
    await flows.send([onlyInAccount, dune]);
    expect(calls.some((c) => c.startsWith("email_to_kindle"))).toBe(false);
    expect(state()).toMatchObject({ message: null, error: "This file is not in your Lekta Account yet. Open Lekta on the device that has it.", actionRunning: false });
  });
});

describe("saving the settings", () => {
  it("makes the saved reader the one the labels name and says what changed", async () => {
    const { flows, state } = await setUp(settings({}));
    await flows.saveSettings(settings({ reader: "kindle", method: "email", mail }), "pw");
    expect(state()).toMatchObject({ readerKind: "kindle", message: "Signed in. Books now go to your Kindle by email." });
  });
});
