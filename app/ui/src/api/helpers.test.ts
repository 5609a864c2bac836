import { describe, expect, it } from "vitest";
import { defaultServerInfo, statusLabels, statusOrder } from ".";
import { bookUrl, coverUrl } from "./urls";

describe("bookUrl", () => {
  it.each([
    [12, "OEBPS/chapter one.xhtml", "book://localhost/12/OEBPS/chapter%20one.xhtml"],
    [3, "cover.jpg", "book://localhost/3/cover.jpg"],
    [-1, "a/b/c.css", "book://localhost/-1/a/b/c.css"],
    [4, "Text/Ż#1?x.xhtml", "book://localhost/4/Text/%C5%BB%231%3Fx.xhtml"],
  ])("file %i, %s", (fileId, path, url) => {
    expect(bookUrl(fileId, path)).toBe(url);
  });

  it("lets relative links resolve inside the book", () => {
    const base = bookUrl(12, "OEBPS/Text/ch 1.xhtml");
    expect(new URL("../Styles/a b.css", base).href).toBe("book://localhost/12/OEBPS/Styles/a%20b.css");
  });
});

describe("coverUrl", () => {
  it("encodes the whole path as one segment", () => {
    expect(coverUrl("/home/ann/Lekta/covers/1 a.jpg")).toBe("asset://localhost/%2Fhome%2Fann%2FLekta%2Fcovers%2F1%20a.jpg");
  });

  it("asks for a card-sized copy when given the card's width", () => {
    expect(coverUrl("/l/covers/a#1.jpg", 240)).toBe("asset://localhost/%2Fl%2Fcovers%2Fa%231.jpg?card=240");
  });

  it.each([null, undefined, ""])("has no address without a cover path (%s)", (path) => {
    expect(coverUrl(path)).toBeUndefined();
  });
});

describe("statuses and the default server", () => {
  it("lists statuses in order with their labels", () => {
    expect(statusOrder.map((status) => statusLabels[status])).toEqual(["Unread", "Want to read", "Reading", "Finished"]);
  });

  it("describes the default server until the real one answers", () => {
    expect(defaultServerInfo).toMatchObject({ url: null, name: "Lekta", kindle: true, max_file_mb: 95, storage_gb: 3 });
    expect(defaultServerInfo).not.toHaveProperty("circles");
    expect(defaultServerInfo).not.toHaveProperty("family_size");
  });
});
