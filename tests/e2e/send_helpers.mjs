// What the scenarios that send books out share: page helpers for buttons, the message and
// error toasts, book cards and the open dialog, and choosing books in the library.

/** Page source that installs window.__e2e with the shared helpers; a scenario may add its own to it. */
export const sendPageHelpers = `window.__e2e = {
  button(text, scope = document) {
    const found = [...scope.querySelectorAll("button")].find((b) => b.textContent.trim() === text || b.getAttribute("aria-label") === text);
    if (!found) throw new Error("no button " + text);
    return found;
  },
  status() { return document.querySelector(".message-toast .toast-text")?.textContent ?? ""; },
  error() { return document.querySelector(".error-toast .toast-text")?.textContent ?? null; },
  card(title) { return [...document.querySelectorAll("article[data-book]")].find((a) => a.querySelector(".card-title").textContent.trim() === title); },
  dialog() { return document.querySelector("dialog[open]"); },
};`;

/** Selects the books with these titles by their cards' ticks and waits for the bar of selected books. */
export async function selectBooks(s, titles) {
  for (const title of titles) {
    await s.run((title) => {
      const card = window.__e2e.card(title);
      if (!card.classList.contains("checked")) card.querySelector(".cover-control.tick").click();
    }, title);
    await s.waitFor(new Function(`return window.__e2e.card(${JSON.stringify(title)}).classList.contains("checked")`), { what: `${title} selected` });
  }
  await s.waitFor(() => !!document.querySelector(".bulk-bar"), { what: "the bar of selected books" });
}
