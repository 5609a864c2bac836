// Layout and colour checks that run inside the page, for the screens scenario. Each function is
// sent to the page as source text, so it uses nothing from this module's scope.

/** Installs window.__screens: the layout rules every screen keeps, and the contrast of a text. */
export function installChecks() {
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    for (let at = el; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.display === "none" || style.visibility === "hidden") return false;
    }
    return true;
  };
  const name = (el) => {
    const label = el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30);
    return `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : ""}${label ? ` "${label}"` : ""}`;
  };
  const box = (r) => `${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`;
  // Is `el` what the user sees at its own centre (itself or something inside it)?
  const onTop = (el) => {
    const r = el.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!at && (at === el || el.contains(at));
  };

  // sRGB colours as [r, g, b, a] and their contrast ratio.
  const parse = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    const c = text.match(/color\(srgb ([^)]+)\)/);
    if (c) {
      const [r, g, b, a = 1] = c[1].split(/[ /]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    return [0, 0, 0, 0];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const luminance = ([r, g, b]) => {
    const lin = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  // The colour behind `el` at its centre: its own background and those of everything under it
  // there (ancestors, or a dim area beside them), laid over each other.
  const background = (el) => {
    const r = el.getBoundingClientRect();
    const stack = document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const ancestors = [];
    for (let at = el; at; at = at.parentElement) ancestors.push(at);
    // Outside the window nothing is found at the point: then only the ancestors lie under it.
    const under = stack.includes(el) ? stack.slice(stack.indexOf(el)) : ancestors;
    const layers = [];
    for (const at of under) {
      const colour = parse(getComputedStyle(at).backgroundColor);
      colour[3] *= Number(getComputedStyle(at).opacity);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    let result = [255, 255, 255, 1];
    for (const layer of layers.reverse()) result = over(layer, result);
    return result;
  };
  const opacity = (el) => {
    let value = 1;
    for (let at = el; at; at = at.parentElement) value *= Number(getComputedStyle(at).opacity);
    return value;
  };

  window.__screens = {
    visible,
    /** Every layout rule that holds on the screen as it is now; failures as texts. */
    layout() {
      const failures = [];
      // No open dialog, nor anything scrolling inside one, scrolls sideways.
      const dialogs = [...document.querySelectorAll("dialog[open], .book-details")];
      for (const dialog of dialogs) {
        for (const el of [dialog, ...dialog.querySelectorAll("*")]) {
          if (el !== dialog && !["auto", "scroll"].includes(getComputedStyle(el).overflowX)) continue;
          if (el.scrollWidth > el.clientWidth + 1) failures.push(`${name(el)} scrolls sideways: ${el.scrollWidth} > ${el.clientWidth}`);
        }
        const r = dialog.getBoundingClientRect();
        if (r.right > innerWidth + 1 || r.left < -1) failures.push(`${name(dialog)} is wider than the window: ${box(r)}`);
      }
      // Every labelled field of the edit dialog has a box of its own inside the dialog.
      const edit = document.querySelector("dialog.edit-details");
      if (edit) {
        const d = edit.getBoundingClientRect();
        for (const label of edit.querySelectorAll("form label")) {
          const control = label.control ?? label.querySelector("input, textarea, select");
          const text = label.textContent.trim();
          if (!control) {
            failures.push(`field "${text}" has no control`);
            continue;
          }
          control.scrollIntoView({ block: "nearest" });
          const r = control.getBoundingClientRect();
          if (r.width < 40 || r.height < 16) failures.push(`field "${text}" is too small: ${box(r)}`);
          if (r.left < d.left - 1 || r.right > d.right + 1 || r.top < d.top - 1 || r.bottom > d.bottom + 1)
            failures.push(`field "${text}" ${box(r)} is outside the dialog ${box(d)}`);
          else if (!control.disabled && !onTop(control)) failures.push(`field "${text}" is covered`);
        }
      }
      // The details pages end inside the volume and the window; the row line is not covered.
      const volume = document.querySelector(".book-details .volume");
      if (volume) {
        const v = volume.getBoundingClientRect();
        for (const page of volume.querySelectorAll(":scope > .left-page, :scope > .book-page")) {
          const r = page.getBoundingClientRect();
          if (r.bottom > v.bottom + 1 || r.right > v.right + 1) failures.push(`${name(page)} ${box(r)} runs past the volume ${box(v)}`);
          if (r.bottom > innerHeight) failures.push(`${name(page)} runs past the window's bottom: ${box(r)}`);
        }
        const place = document.querySelector(".book-details .row-place");
        if (place && !document.querySelector("dialog[open], .reader") && !onTop(place)) failures.push(`the line "${place.textContent}" is covered`);
      }
      // Covers are 2 : 3; the series shelf's are big enough to tell apart.
      // The front cover that swings open over the details pages fills a page, whatever its shape.
      for (const cover of document.querySelectorAll(".cover")) {
        if (!visible(cover) || cover.closest(".front-cover")) continue;
        const r = cover.getBoundingClientRect();
        const ratio = r.width / r.height;
        if (Math.abs(ratio / (2 / 3) - 1) > 0.02) failures.push(`a cover is ${box(r)}, not 2 : 3 (in ${name(cover.parentElement)})`);
      }
      for (const cover of document.querySelectorAll(".series-shelf .cover")) {
        const r = cover.getBoundingClientRect();
        if (r.width < 24) failures.push(`a series shelf cover is ${Math.round(r.width)} px wide`);
      }
      const shelfButtons = [...document.querySelectorAll(".series-shelf button")];
      const shelf = document.querySelector(".series-shelf");
      if (shelf) {
        const s = shelf.getBoundingClientRect();
        const cut = shelfButtons.filter((b) => {
          const r = b.getBoundingClientRect();
          return r.right > s.right + 1 || r.bottom > s.bottom + 1;
        });
        if (cut.length) failures.push(`the series shelf cuts ${cut.map((b) => b.title).join(", ")}`);
      }
      // The hero's text has room: its heading, summary and actions are never squeezed.
      const heroText = document.querySelector(".main .view-header .hero-text");
      if (heroText && visible(heroText) && heroText.getBoundingClientRect().width < 200)
        failures.push(`the hero's text is ${Math.round(heroText.getBoundingClientRect().width)} px wide`);
      return failures;
    },
    /** After the shelf or settings page has scrolled: the sticky header ends where the toolbar ends. */
    stuck() {
      const main = document.querySelector(".main");
      const header = main.querySelector(".view-header");
      const bar = main.querySelector(".toolbar");
      const h = header.getBoundingClientRect();
      const t = bar.getBoundingClientRect();
      return Math.abs(h.bottom - t.bottom) <= 1 ? [] : [`the sticky header ends at ${Math.round(h.bottom)}, the toolbar at ${Math.round(t.bottom)}`];
    },
    /** Contrast of each visible element's text against what lies behind it: how many were
     *  measured, and the ones below 4.5 : 1 (3 : 1 for large text). */
    contrast(selector) {
      const rows = [];
      let measured = 0;
      for (const el of document.querySelectorAll(selector)) {
        // Disabled controls and controls that show only under the pointer are not read.
        if (!visible(el) || el.textContent.trim() === "" || el.closest(":disabled") || opacity(el) < 0.05) continue;
        measured++;
        const style = getComputedStyle(el);
        const back = background(el);
        const ink = parse(style.color);
        ink[3] *= opacity(el);
        const text = over(ink, back);
        const [a, b] = [luminance(text), luminance(back)];
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.6 && Number(style.fontWeight) >= 700);
        const need = large ? 3 : 4.5;
        if (ratio < need) rows.push(`${selector}: ${name(el)} ${ratio.toFixed(2)} : 1 < ${need}`);
      }
      return { measured, failures: rows };
    },
  };
}
