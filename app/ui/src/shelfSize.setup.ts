// jsdom lays nothing out: every element measures 0 by 0 and nothing scrolls. The shelf draws
// only the rows of cards that fit its visible height, so in the tests it gets the size of a
// window, its content the height its box of rows asks for, its rows the height of a row of
// cards (or of the list), and scrolling it moves its scroll offset.
const shelfSize: Record<string, number> = { clientWidth: 1000, clientHeight: 800 };
const rowHeight = 290;
const listRowHeight = 56;

function measuredAs(name: string, size: (element: Element) => number | undefined) {
  const measured = Object.getOwnPropertyDescriptor(Element.prototype, name) ?? Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      return size(this) ?? measured?.get?.call(this);
    },
  });
}

for (const name of Object.keys(shelfSize)) measuredAs(name, (element) => (element.classList.contains("shelf") ? shelfSize[name] : undefined));
measuredAs("scrollHeight", (element) => {
  if (!element.classList.contains("shelf")) return undefined;
  const rows = element.querySelector<HTMLElement>(".shelf-rows");
  return shelfSize.clientHeight + (rows ? parseFloat(rows.style.height) || 0 : 0);
});
measuredAs("offsetHeight", (element) => (element.classList.contains("shelf-row") ? (element.closest(".book-list") ? listRowHeight : rowHeight) : undefined));

const offsets = new WeakMap<Element, number>();
Object.defineProperty(HTMLElement.prototype, "scrollTop", {
  configurable: true,
  get(this: HTMLElement) {
    return offsets.get(this) ?? 0;
  },
  set(this: HTMLElement, top: number) {
    offsets.set(this, Math.max(0, top));
  },
});
HTMLElement.prototype.scrollTo = function scrollTo(this: HTMLElement, options?: ScrollToOptions | number) {
  const top = typeof options === "object" ? options.top : undefined;
  if (top === undefined) return;
  this.scrollTop = top;
  this.dispatchEvent(new Event("scroll"));
};
