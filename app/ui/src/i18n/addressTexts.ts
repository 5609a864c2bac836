// The texts that name a web address, a domain or an e-mail address. Screens and the native
// side must use exactly these wordings, since the texts are also their own table keys.

/** Sent by the native side when calibre-debug cannot be found. */
export const installCalibreText = "Install Calibre (calibre-ebook.com) to look up metadata and covers.";

/** Sent by the native side for an address outside Amazon's Kindle mail domain. */
export const notKindleAddressText = "{address} is not a Kindle address. It should end in @kindle.com.";

/** The thanks once the account is unlocked. */
export const accountUnlockedText =
  "Thank you. Your library now syncs through Lekta's server, and it is also in your browser at lekta.app.";

/** The unlock list's line on the web app. */
export const webAppText = "At lekta.app, with your whole library and the reader.";

/** The note under the Kindle addresses when books go through the account server. */
export const deliveryNoteText = "Books you send pass through lekta.app and its email provider, Resend, on their way to Amazon.";

/** The example in an e-mail field. */
export const emailExampleText = "you@example.com";
