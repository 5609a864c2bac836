import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CoverImage, Metadata, MetadataCandidate } from "../api";
import { EditDetailsDialog, type MetadataLookup } from "../dialogs/EditDetailsDialog";
import { deferred, makeBook, type Deferred } from "../library/testing";
import { MetadataLookupPanel } from "./MetadataLookupPanel";

afterEach(cleanup);

const book = makeBook({ id: 7, title: "Dune", authors: ["Frank Herbert"], identifiers: ["isbn:123"] });

const match = (title: string, change: Partial<Metadata> = {}): MetadataCandidate => ({
  source: "Shelf",
  metadata: { ...book.metadata, title, publisher: "Chilton", identifiers: ["ISBN:123", "google:x"], ...change },
  cover_query: { title, authors: ["Frank Herbert"], identifiers: {} },
});

const image = (source: string): CoverImage => ({ source, format: "jpg", width: 60, height: 90, data_base64: "AAAA" });

// A lookup whose every call waits for the test to answer it.
function pendingLookup() {
  const searches: Deferred<MetadataCandidate[]>[] = [];
  const covers: { title: string | null; answer: Deferred<CoverImage | null> }[] = [];
  const lookup: MetadataLookup = {
    find: vi.fn(() => {
      const d = deferred<MetadataCandidate[]>();
      searches.push(d);
      return d.promise;
    }),
    fetchCover: vi.fn((query) => {
      const d = deferred<CoverImage | null>();
      covers.push({ title: query.title, answer: d });
      return d.promise;
    }),
  };
  return { lookup, searches, covers };
}

function renderPanel(hasCover = false) {
  const pending = pendingLookup();
  const onApply = vi.fn();
  const onCancel = vi.fn();
  const view = render(
    <MetadataLookupPanel metadata={book.metadata} hasCover={hasCover} lookup={pending.lookup} onApply={onApply} onCancel={onCancel} />,
  );
  return { ...pending, onApply, onCancel, view };
}

const settle = (run: () => void) => act(async () => run());

describe("MetadataLookupPanel", () => {
  it("searches at once, reports a failure with Try again, and then shows the matches", async () => {
    const { searches } = renderPanel();
    expect(screen.getByRole("status").textContent).toMatch(/^Searching Calibre's sources/);
    await settle(() => searches[0].reject("plugin runtime error: Could not reach the metadata sources."));
    expect(screen.getByRole("alert").textContent).toMatch(/^The search failed: /);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(searches).toHaveLength(2);
    await settle(() => searches[1].resolve([]));
    expect(screen.getByRole("status").textContent).toBe("No matches found. Correct the title or author in the details, then search again.");
    expect(screen.queryByRole("button", { name: "Use selected" })).toBeNull();
  });

  it("lists the matches best first with their small line, texts from the plugin kept as text", async () => {
    const { searches } = renderPanel();
    await settle(() => searches[0].resolve([match("<b>Dune</b>", { authors: [], published: "1965-08-01" }), match("Dune Messiah")]));
    const group = screen.getByRole("group", { name: "2 matches, best first" });
    const options = within(group).getAllByRole("radio");
    expect(options.map((o) => (o as HTMLInputElement).checked)).toEqual([true, false]);
    expect(group.textContent).toContain("<b>Dune</b> — Unknown author");
    expect(group.textContent).toContain("Shelf · Chilton · 1965");
    expect(group.querySelector("b")).toBeNull();
  });

  it("chooses the empty fields in advance, shows Same rows, and offers the found cover by the book's cover", async () => {
    const { searches, covers, onApply } = renderPanel(true);
    await settle(() => searches[0].resolve([match("Dune", { tags: ["SF"] })]));
    const use = (field: string) => screen.getByRole("checkbox", { name: `Use ${field}` }) as HTMLInputElement;
    expect(use("title").disabled).toBe(true);
    expect(use("title").checked).toBe(false);
    expect(screen.getAllByText("Same")).toHaveLength(2);  // title and authors
    expect(use("publisher").checked).toBe(true);
    expect(use("tags").checked).toBe(true);
    expect(use("identifiers").checked).toBe(true);
    expect(screen.getByRole("row", { name: /Identifiers/ }).textContent).toContain("google:x");

    expect(screen.getByRole("status").textContent).toBe("Fetching cover...");
    await settle(() => covers[0].answer.resolve(image("Shelf")));
    const cover = screen.getByRole("img", { name: "Cover found for Dune" }) as HTMLImageElement;
    expect(cover.src).toBe("data:image/jpeg;base64,AAAA");
    expect(screen.getByText("Shelf, 60×90")).toBeTruthy();
    const useCover = screen.getByRole("checkbox", { name: "Use this cover" }) as HTMLInputElement;
    expect(useCover.checked).toBe(false);  // the book has a cover

    fireEvent.click(use("publisher"));
    fireEvent.click(use("tags"));
    fireEvent.click(use("identifiers"));
    const useSelected = screen.getByRole("button", { name: "Use selected" }) as HTMLButtonElement;
    expect(useSelected.disabled).toBe(true);
    fireEvent.click(useCover);
    expect(useSelected.disabled).toBe(false);
    fireEvent.click(use("tags"));
    fireEvent.click(useSelected);
    expect(onApply).toHaveBeenCalledWith({ tags: ["SF"] }, image("Shelf"));
  });

  it("shows only the chosen match's cover when an earlier one answers late", async () => {
    const { searches, covers } = renderPanel();
    await settle(() => searches[0].resolve([match("Dune"), match("Dune Messiah")]));
    fireEvent.click(screen.getAllByRole("radio")[1]);
    expect(covers.map((c) => c.title)).toEqual(["Dune", "Dune Messiah"]);
    await settle(() => covers[0].answer.resolve(image("Old")));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("Fetching cover...");
    await settle(() => covers[1].answer.reject("plugin runtime error: offline"));
    expect(screen.getByText(/^Cover unavailable: /)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Use selected" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("sets nothing after it closed", async () => {
    const { searches, view, onCancel } = renderPanel();
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    fireEvent.click(screen.getByRole("button", { name: "Back to details" }));
    expect(onCancel).toHaveBeenCalled();
    view.unmount();
    await settle(() => searches[0].resolve([match("Dune")]));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("the lookup in the edit details dialog", () => {
  it("is disabled with the translated reason while lookup is unavailable", () => {
    render(<EditDetailsDialog book={book} onClose={vi.fn()} onSave={vi.fn()} onRemove={vi.fn()} lookupUnavailable="Install Calibre (calibre-ebook.com) to look up metadata and covers." />);
    expect((screen.getByRole("button", { name: "Find metadata & cover" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Install Calibre (calibre-ebook.com) to look up metadata and covers.")).toBeTruthy();
  });

  it("fills the form and the pending cover from Use selected, and saves both", async () => {
    const { lookup, searches, covers } = pendingLookup();
    const onSave = vi.fn(() => Promise.resolve());
    render(
      <EditDetailsDialog
        book={book}
        onClose={vi.fn()}
        onSave={onSave}
        onRemove={vi.fn()}
        lookup={lookup}
        lookupPanel={(props) => <MetadataLookupPanel {...props} />}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Find metadata & cover" }));
    expect(screen.queryByRole("button", { name: "Save changes" })).toBeNull();
    await settle(() => searches[0].resolve([match("Dune"), match("Dune (1965)", { series: "Dune Chronicles", series_index: 1 })]));
    fireEvent.click(screen.getAllByRole("radio")[1]);
    await settle(() => covers[1].answer.resolve(image("Shelf")));
    fireEvent.click(screen.getByRole("checkbox", { name: "Use title" }));
    fireEvent.click(screen.getByRole("button", { name: "Use selected" }));

    expect((screen.getByRole("textbox", { name: "Title" }) as HTMLInputElement).value).toBe("Dune (1965)");
    expect((screen.getByLabelText("Series") as HTMLInputElement).value).toBe("Dune Chronicles");
    expect((screen.getByRole("textbox", { name: "Publisher" }) as HTMLInputElement).value).toBe("Chilton");
    expect(screen.getByText(/New cover from Shelf\./)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save changes" })));
    expect(onSave).toHaveBeenCalledTimes(1);
    const [details, cover] = onSave.mock.calls[0] as unknown as [{ metadata: Metadata }, CoverImage];
    expect(details.metadata).toMatchObject({ title: "Dune (1965)", series: "Dune Chronicles", series_index: 1, identifiers: ["isbn:123", "google:x"] });
    expect(cover).toEqual(image("Shelf"));
  });
});
