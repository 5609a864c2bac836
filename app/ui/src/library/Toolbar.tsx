// The bar above the shelf: the view's title once scrolled, search, sort, layout and "Add books".
import type { RefObject } from "react";
import { translate } from "../i18n";
import type { Layout } from "../frame/frameState";
import { Icon } from "./Icon";
import type { SortKey } from "./views";

const sortLabels: [SortKey, string][] = [
  ["recent", "Recently added"],
  ["title", "Title"],
  ["author", "Author"],
  ["series", "Series order"],
  ["rating", "Highest rated"],
];

export interface ToolbarProps {
  title: string;
  scrolled: boolean;
  search: string;
  onSearch(text: string): void;
  searchRef: RefObject<HTMLInputElement | null>;
  sort: SortKey;
  onSort(sort: string): void;
  layout: Layout;
  onLayout(layout: Layout): void;
  busy: boolean;
  onAddBooks(): void;
}

export function Toolbar(props: ToolbarProps) {
  return (
    <div className="toolbar" data-drag-region="">
      <span className="toolbar-title">{props.scrolled ? props.title : ""}</span>
      <label className="search-field" title={translate("Search (⌘F)")}>
        <Icon name="search" size={16} />
        <span className="visually-hidden">{translate("Search your library")}</span>
        <input
          ref={props.searchRef}
          type="search"
          placeholder={translate("Search")}
          value={props.search}
          onChange={(event) => props.onSearch(event.target.value)}
        />
      </label>
      <select aria-label={translate("Sort by")} title={translate("Sort by")} value={props.sort} onChange={(event) => props.onSort(event.target.value)}>
        {sortLabels.map(([key, label]) => (
          <option key={key} value={key}>
            {translate(label)}
          </option>
        ))}
      </select>
      <div className="layout-group" role="group" aria-label={translate("Library layout")}>
        {(["grid", "list"] as const).map((layout) => {
          const label = translate(layout === "grid" ? "Grid" : "List");
          return (
            <button
              type="button"
              key={layout}
              aria-label={label}
              title={label}
              aria-pressed={props.layout === layout}
              onClick={() => props.onLayout(layout)}
            >
              <Icon name={layout} size={16} />
            </button>
          );
        })}
      </div>
      <button type="button" className="add-books" title={translate("Add books (⌘O)")} disabled={props.busy} onClick={props.onAddBooks}>
        <svg className="spines-drawing" width="18" height="18" viewBox="0 0 20 20" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.5}>
          <path d="M4 4.5h3v11H4zM8.5 4.5h3v11h-3zM13 4.5h3v11h-3z" />
        </svg>
        {translate("Add books")}
      </button>
    </div>
  );
}
