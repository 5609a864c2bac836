import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeBook } from "../library/testing";
import { FileList, RatingStars, ReadButton, StatusChoice } from "./BookControls";
import { DescriptionField, TitleField } from "./TitlePage";

afterEach(cleanup);

describe("RatingStars", () => {
  it("sets a rating, clears it with the star of the rating, and labels the group", () => {
    const onRate = vi.fn();
    render(<RatingStars rating={3} busy={false} onRate={onRate} />);
    expect(screen.getByRole("group", { name: "Rated 3 out of 5" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Rate 5 out of 5" }));
    fireEvent.click(screen.getByRole("button", { name: "Clear rating" }));
    expect(onRate.mock.calls).toEqual([[5], [null]]);
    expect(document.querySelectorAll(".rating-stars .on")).toHaveLength(3);
  });

  it("reads Not rated without a rating and is disabled while busy", () => {
    render(<RatingStars rating={null} busy onRate={vi.fn()} />);
    expect(screen.getByRole("group", { name: "Not rated" })).toBeTruthy();
    expect(screen.getAllByRole("button").every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe("StatusChoice", () => {
  it("asks for another status and ignores the current one", () => {
    const onStatus = vi.fn();
    render(<StatusChoice status="reading" busy={false} onStatus={onStatus} />);
    expect(screen.getByRole("button", { name: "Reading" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Reading" }));
    fireEvent.click(screen.getByRole("button", { name: "Want to read" }));
    expect(onStatus.mock.calls).toEqual([["want_to_read"]]);
  });
});

describe("ReadButton", () => {
  it.each([
    [makeBook({ id: 1, position: { chapter: "c", offset: 0, progress: 0.5 } }), "Continue reading, 50%"],
    [makeBook({ id: 1, position: { chapter: "c", offset: 0, progress: 1 } }), "Read again"],
    [makeBook({ id: 1 }), "Read"],
  ])("reads %#", (book, label) => {
    const onRead = vi.fn();
    render(<ReadButton book={book} busy={false} onRead={onRead} />);
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(onRead).toHaveBeenCalledOnce();
  });

  it("is not there when the only EPUB has DRM", () => {
    const book = makeBook({ id: 1, files: [{ id: 1, format: "epub", protection: "drm", path: "/a.epub", size: 5, sha256: "s" }] });
    const { container } = render(<ReadButton book={book} busy={false} onRead={vi.fn()} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("FileList", () => {
  it("lists stored files with their notes and saves a copy of the chosen one", () => {
    const onSaveCopy = vi.fn();
    const book = makeBook({
      id: 1,
      files: [
        { id: 1, format: "epub", protection: "none", path: "/lib/a.epub", size: 1_572_864, sha256: "a" },
        { id: 2, format: "pdf", protection: "drm", path: "/lib/a.pdf", size: 10, sha256: "b" },
      ],
    });
    render(<FileList book={book} busy={false} onDownload={vi.fn()} onSaveCopy={onSaveCopy} />);
    expect(screen.getByText("1.5 MB")).toBeTruthy();
    expect(screen.getByText("1 KB, protected by DRM").getAttribute("title")).toBe("/lib/a.pdf");
    expect(screen.getByRole("button", { name: "Save a copy of the EPUB" }).title).toBe("Save a copy with your edits...");
    fireEvent.click(screen.getByRole("button", { name: "Save a copy of the PDF" }));
    expect(onSaveCopy).toHaveBeenCalledWith(book.files[1]);
  });

  const inAccount = (sha256: string, format: "epub" | "pdf", size: number, ready = true) => ({ sha256, format, protection: "none" as const, size, ready });
  it.each([
    ["two ready account files", [inAccount("a", "epub", 2048), inAccount("b", "pdf", 3_250_586)], false, ["EPUB 2 KB, in your Lekta Account", "PDF 3.1 MB, in your Lekta Account"], 1],
    ["the ready one of two", [inAccount("a", "epub", 2048, false), inAccount("b", "pdf", 2048)], false, ["PDF 2 KB, in your Lekta Account"], 1],
    ["a busy page", [inAccount("a", "epub", 2048)], true, ["EPUB 2 KB, in your Lekta Account"], 0],
    ["files still uploading", [inAccount("a", "epub", 2048, false)], false, ["The file of this book is on another of your devices."], 0],
    ["no file anywhere", [], false, ["The file of this book is on another of your devices."], 0],
  ])("a book with no file here and %s", (_name, elsewhere, busy, lines, enabledDownloads) => {
    const onDownload = vi.fn();
    render(<FileList book={makeBook({ id: 1, files: [], elsewhere })} busy={busy} onDownload={onDownload} onSaveCopy={vi.fn()} />);
    const shown = [...document.querySelectorAll(".file-list li, p.file-list")].map((line) =>
      [...line.querySelectorAll(":scope > strong, :scope > span")].map((part) => part.textContent).join(" "),
    );
    expect(shown).toEqual(lines);
    const downloads = screen.queryAllByRole("button", { name: "Download to this device" }) as HTMLButtonElement[];
    expect(downloads.filter((b) => !b.disabled)).toHaveLength(enabledDownloads);
    expect(downloads.length).toBeLessThanOrEqual(1);
    downloads.forEach((b) => fireEvent.click(b));
    expect(onDownload).toHaveBeenCalledTimes(enabledDownloads);
  });
});

describe("TitleField", () => {
  const open = (title: string) => {
    const onSave = vi.fn();
    render(<TitleField title={title} busy={false} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: title }));
    return { onSave, area: screen.getByRole("textbox", { name: "Title" }) };
  };

  it.each([
    ["  New\n  title ", "Enter", [["New title"]]],
    ["   ", "Enter", []],
    ["Old", "Enter", []],
    ["Changed", "Escape", []],
  ])("typed %j then %s", (typed, key, calls) => {
    const { onSave, area } = open("Old");
    fireEvent.change(area, { target: { value: typed } });
    fireEvent.keyDown(area, { key });
    expect(onSave.mock.calls).toEqual(calls);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Old" }));
  });

  it("saves when the focus leaves the text area", () => {
    const { onSave, area } = open("Old");
    fireEvent.change(area, { target: { value: "New" } });
    fireEvent.blur(area);
    expect(onSave.mock.calls).toEqual([["New"]]);
  });
});

describe("DescriptionField", () => {
  const open = (description: string | null) => {
    const onSave = vi.fn();
    render(<DescriptionField description={description} busy={false} onSave={onSave} />);
    fireEvent.click(screen.getByRole("button", { name: description ? "Edit description" : "Write your own description" }));
    return { onSave, area: screen.getByRole("textbox", { name: "Description" }) };
  };

  it("sends a cleared description as none, with Ctrl+Enter", () => {
    const { onSave, area } = open("Old text");
    fireEvent.change(area, { target: { value: "  " } });
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });
    expect(onSave.mock.calls).toEqual([[null]]);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Edit description" }));
  });

  it("discards with Esc and Cancel, and saves when the focus leaves", () => {
    const { onSave, area: first } = open(null);
    let area = first;
    fireEvent.change(area, { target: { value: "Mine" } });
    fireEvent.keyDown(area, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Write your own description" }));
    area = screen.getByRole("textbox", { name: "Description" });
    fireEvent.change(area, { target: { value: "Mine" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Write your own description" }));
    area = screen.getByRole("textbox", { name: "Description" });
    fireEvent.change(area, { target: { value: " Mine " } });
    fireEvent.blur(area);
    expect(onSave.mock.calls).toEqual([["Mine"]]);
  });
});
