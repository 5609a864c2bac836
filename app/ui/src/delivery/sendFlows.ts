// The flows that take books out to an e-reader, over the command client: the send by the
// stored settings, copying by cable (with the drive found by kind or remembered name), the
// e-mail flow one book at a time, Amazon's app, and ejecting. Each runs as the frame's one
// action and reports through its message, warnings and error notice.
import { appApi, type Book, type CopyReport, type KindleSettings, type ReaderDrive, type ReaderKind } from "../api";
import type { FrameState } from "../frame/frameState";
import { translate, translatePlural } from "../i18n";
import { errorText } from "../native";
import { downloadAccountOnlyBooks } from "../sync/downloadAccountOnlyBooks";
import type { DeliveryDialogs } from "./deliveryDialogs";
import { savedMessage } from "./deliveryForm";

export interface SendApi {
  kindleSettings: typeof appApi.kindleSettings;
  saveKindleSettings: typeof appApi.saveKindleSettings;
  readerDrives: typeof appApi.readerDrives;
  rememberReaderDrive: typeof appApi.rememberReaderDrive;
  copyToReader: typeof appApi.copyToReader;
  ejectReader: typeof appApi.ejectReader;
  emailToKindle: typeof appApi.emailToKindle;
  sendToKindle: typeof appApi.sendToKindle;
  downloadBook: typeof appApi.downloadBook;
}

/** What the flows need of the frame. */
export interface SendFrame {
  getState(): FrameState;
  runAction(job: () => Promise<void>): Promise<boolean>;
  report(message: string | null, warnings?: string[]): void;
  putBooks(...answered: Book[]): void;
  setDelivery(patch: Partial<DeliveryDialogs & Pick<FrameState, "ejectOffer" | "readerKind">>): void;
  showError(error: unknown): void;
}

/** The user's e-reader among the drives: the first of its kind, else the first under the remembered name. */
export function findReader(drives: readonly ReaderDrive[], reader: ReaderKind | null, remembered: string | null): ReaderDrive | undefined {
  return drives.find((drive) => reader !== null && drive.reader === reader) ?? (remembered === null ? undefined : drives.find((drive) => drive.name === remembered));
}

/** The message after copying, and whether it offers "Eject". */
export function copyMessage(report: CopyReport): { message: string; eject: boolean } {
  const parts: string[] = [];
  if (report.copied > 0) parts.push(translatePlural("Copied {n} book to your e-reader.|Copied {n} books to your e-reader.", report.copied));
  if (report.already > 0) parts.push(translatePlural("{n} was already there.|{n} were already there.", report.already));
  const eject = report.copied + report.already > 0;
  parts.push(translate(eject ? "Eject it before you pull the cable." : "Nothing was copied."));
  return { message: parts.join(" "), eject };
}

export function sendFlows(frame: SendFrame, api: SendApi = appApi) {
  /** Runs a job as the page's action; a failure leaves only the error shown, not a progress message. */
  const action = (job: () => Promise<void>) =>
    frame.runAction(async () => {
      try {
        await job();
      } catch (failure) {
        frame.report(null);
        throw failure;
      }
    });
  const download = (books: readonly Book[]) => downloadAccountOnlyBooks(books, frame, api);

  /** Copies the books to the drive, within the running action. */
  async function copy(books: readonly Book[], drive: ReaderDrive): Promise<void> {
    const ready = await download(books);
    frame.report(translatePlural("Copying {n} book...|Copying {n} books...", ready.length));
    const report = await api.copyToReader(
      ready.map((book) => book.id),
      drive.path,
    );
    const { message, eject } = copyMessage(report);
    frame.report(message, report.warnings);
    frame.setDelivery({ ejectOffer: eject ? drive.path : null });
  }

  /** The e-mail flow, within the running action: one book at a time, the failures collected. */
  async function email(books: readonly Book[]): Promise<void> {
    const warnings: string[] = [];
    const errors: string[] = [];
    let sent = 0;
    for (const [index, book] of books.entries()) {
      frame.report(translate("Emailing {n} of {total} to your Kindle...", { n: index + 1, total: books.length }));
      try {
        const warning = await api.emailToKindle(book.id);
        if (warning) warnings.push(warning);
        sent += 1;
      } catch (failure) {
        errors.push(errorText(failure));
      }
    }
    frame.report(
      sent > 0
        ? translatePlural(
            "Emailed {n} book to your Kindle. Amazon can take a few minutes to deliver.|Emailed {n} books to your Kindle. Amazon can take a few minutes to deliver.",
            sent,
          )
        : null,
      warnings,
    );
    if (errors.length > 0) frame.showError(errors.join("\n"));
  }

  const setUp = (settings: KindleSettings, firstSetup: boolean) => frame.setDelivery({ readerSetup: { settings, firstSetup } });

  return {
    /** Saves the delivery settings form; the saved reader names the send buttons from now on. */
    async saveSettings(settings: KindleSettings, password: string): Promise<void> {
      await api.saveKindleSettings(settings, password);
      frame.setDelivery({ readerKind: settings.reader });
      frame.report(translate(savedMessage(settings)));
    },

    /** The send buttons: the way is chosen by the stored settings. */
    send(books: readonly Book[]): Promise<boolean> {
      return action(async () => {
        const settings = await api.kindleSettings();
        if (settings.reader === null) return setUp(settings, true);
        if (settings.reader !== "kindle") {
          const drives = await api.readerDrives();
          const drive = findReader(drives, settings.reader, settings.drive);
          if (drive) return copy(books, drive);
          frame.setDelivery({ driveWait: { reader: settings.reader, drive: settings.drive, books: [...books] } });
          return;
        }
        if (settings.method === "lekta" && frame.getState().server?.kindle === false) return setUp(settings, false);
        const ready = await download(books);
        switch (settings.method) {
          case "lekta":
            return email(ready);
          case "email":
            // Without mail settings there is nothing to confirm: the form asks for them.
            if (settings.mail === null) return setUp(settings, false);
            frame.setDelivery({ emailConfirm: { books: ready, settings } });
            return;
          case "app": {
            const report = await api.sendToKindle(ready.map((book) => book.id));
            if (report.app_missing) return setUp(settings, true);
            frame.report(
              translatePlural(
                "Opened {n} book in Send to Kindle. Choose Send there to finish.|Opened {n} books in Send to Kindle. Choose Send there to finish.",
                report.sent,
              ),
              report.warnings,
            );
          }
        }
      });
    },

    /** "Send" in the confirmation: the e-mail flow as the page's action. */
    sendByEmail(books: readonly Book[]): Promise<boolean> {
      return action(() => email(books));
    },

    /** The drive chooser found the e-reader by itself: copy at once. */
    copyTo(books: readonly Book[], drive: ReaderDrive): Promise<boolean> {
      return action(() => copy(books, drive));
    },

    /** A drive picked by hand: remembered by its name, then copied to. */
    pickDrive(books: readonly Book[], drive: ReaderDrive): Promise<boolean> {
      return action(async () => {
        await api.rememberReaderDrive(drive.name);
        await copy(books, drive);
      });
    },

    /** "Eject" in the message. */
    eject(): Promise<boolean> {
      const drive = frame.getState().ejectOffer;
      if (drive === null) return Promise.resolve(false);
      return action(async () => {
        await api.ejectReader(drive);
        frame.report(translate("You can pull the cable now."));
      });
    },
  };
}

export type SendFlows = ReturnType<typeof sendFlows>;
