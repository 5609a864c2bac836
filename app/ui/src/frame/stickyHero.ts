// The view's header sticks under the toolbar as its scroller scrolls: a full header by its
// style's offset, a compact one (whose height follows its content) by the offset set here,
// so that in both cases only its lowest toolbar-high strip stays, behind the toolbar.

/** Sets the sticky offset of the header inside `scroller` for the toolbar beside or inside it. */
export function keepHeroUnderToolbar(scroller: HTMLElement): void {
  const hero = scroller.querySelector<HTMLElement>(".view-header");
  if (!hero) return;
  if (hero.classList.contains("compact")) {
    const bar = scroller.parentElement?.querySelector<HTMLElement>(".toolbar")?.offsetHeight ?? 0;
    hero.style.top = `${bar - hero.offsetHeight}px`;
  } else {
    hero.style.top = "";
  }
}
