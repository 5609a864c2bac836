// The shapes of the e-reader and Kindle delivery commands, as the page reads and sends them.

export type ReaderKind = "kindle" | "kobo" | "pocketbook" | "tolino" | "other";
export type DeliveryMethod = "app" | "lekta" | "email";

/** The SMTP account used by the method "email". */
export interface MailSettings {
  kindle: string[];
  from: string;
  host: string;
  port: number;
  username: string;
}

/** The delivery settings as `kindle.json` keeps them; the object form of every command. */
export interface KindleSettings {
  reader: ReaderKind | null;
  drive: string | null;
  method: DeliveryMethod;
  mail: MailSettings | null;
  lekta: string[];
}

/** One mounted e-reader drive; `reader` is null where the kind cannot be told from its name. */
export interface ReaderDrive {
  path: string;
  name: string;
  reader: ReaderKind | null;
}

/** What `copy_to_reader` answers. */
export interface CopyReport {
  copied: number;
  already: number;
  warnings: string[];
}

/** What `send_to_kindle` answers. */
export interface SendReport {
  app_missing: boolean;
  sent: number;
  warnings: string[];
}

/** What `kindle_delivery` answers: the address the account server mails books from. */
export interface Delivery {
  sender: string;
  subscribed: boolean;
  free: number;
  left: number;
}
