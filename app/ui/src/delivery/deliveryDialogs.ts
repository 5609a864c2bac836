// The dialogs of the send and copy flows, as the frame keeps them open.
import type { Book, KindleSettings, ReaderKind } from "../api";

/** "Set up your e-reader", with the settings it starts from. */
export interface ReaderSetup {
  settings: KindleSettings;
  firstSetup: boolean;
}

/** "Connect your {reader}": the books wait for a drive of this kind or remembered name. */
export interface DriveWait {
  reader: ReaderKind | null;
  drive: string | null;
  books: Book[];
}

/** "Email {n} books to your Kindle?" over the books and the settings that send them. */
export interface EmailConfirm {
  books: Book[];
  settings: KindleSettings;
}

export interface DeliveryDialogs {
  readerSetup: ReaderSetup | null;
  driveWait: DriveWait | null;
  emailConfirm: EmailConfirm | null;
}
