// The sidebar: the navigation through the library's views, collections, saved series and the
// browse groups of authors, series and tags; the update button, account box and settings.
import { useMemo, useState } from "react";
import { statusLabels, statusOrder, type Book, type Collection, type SeriesMark, type ServerInfo, type UpdateInfo } from "../api";
import { translate, translatePlural } from "../i18n";
import { readStored, writeStored } from "../storage";
import { Icon, statusIcons, type IconName } from "./Icon";
import { clothOf, collectionNameOrder, shelfCounts, viewKey, type FacetCounts, type View } from "./views";

export const browseLimit = 50;
export const sidebarOpenKey = "lekta.sidebar-open";

type GroupKind = "author" | "series" | "tag";
const groupKinds: readonly GroupKind[] = ["author", "series", "tag"];

export interface SidebarCircle {
  id: string;
  name: string;
  kind: string;
}

export interface SidebarProps {
  books: readonly Book[];
  facets: FacetCounts;
  marks: readonly SeriesMark[];
  collections: readonly Collection[];
  disabled: boolean;
  active: View | null;
  onSelect(view: View): void;
  onCreateCollection(): void;
  onSettings(): void;
  /** undefined: not yet known; null: nobody signed in. */
  account: { plan?: unknown } | null | undefined;
  server: ServerInfo | undefined;
  /** Opens the account dialog; without it, the sidebar offers no account. */
  onAccountDialog?: (purpose: "create" | "log-in") => void;
  update: UpdateInfo | null;
  onUpdate(): void;
  circles?: readonly SidebarCircle[];
  asking?: ReadonlyMap<string, number>;
}

function readOpenGroups(): Set<GroupKind> {
  const stored = readStored(sidebarOpenKey) ?? "";
  return new Set(stored.split(",").filter((kind): kind is GroupKind => (groupKinds as readonly string[]).includes(kind)));
}

function NavItem(props: { view: View; label: string; count?: number; icon?: IconName; active: View | null; onSelect(view: View): void; badge?: number; disabled?: boolean }) {
  const { view, label, count, icon, active, onSelect, badge } = props;
  const current = active !== null && viewKey(active) === viewKey(view);
  return (
    <li>
      <button
        type="button"
        className={"nav-item" + (current ? " current" : "")}
        data-cloth={clothOf(view)}
        title={label}
        aria-current={current ? "page" : undefined}
        onClick={() => onSelect(view)}
      >
        {icon && <Icon name={icon} />}
        <span className="nav-label">{label}</span>
        {count !== undefined && <span className={"nav-count" + (count === 0 ? " zero" : "")}>{count}</span>}
        {badge !== undefined && badge > 0 && (
          <span className="nav-badge" title={translate("People waiting for your answer")}>
            {badge}
          </span>
        )}
      </button>
    </li>
  );
}

const groupTexts: Record<GroupKind, { label: () => string; all: string; facet: keyof FacetCounts }> = {
  author: { label: () => translate("Authors"), all: "Show all {n} authors", facet: "authors" },
  series: { label: () => translatePlural("Series|Series", 2), all: "Show all {n} series", facet: "series" },
  tag: { label: () => translate("Tags"), all: "Show all {n} tags", facet: "tags" },
};

export function Sidebar(props: SidebarProps) {
  const { books, facets, marks, collections, disabled, active, onSelect, circles = [], asking = new Map() } = props;
  const [open, setOpen] = useState(readOpenGroups);
  const [showingAll, setShowingAll] = useState<ReadonlySet<GroupKind>>(new Set());

  const toggleGroup = (kind: GroupKind) => {
    const next = new Set(open);
    if (!next.delete(kind)) next.add(kind);
    setOpen(next);
    writeStored(sidebarOpenKey, groupKinds.filter((k) => next.has(k)).join(","));
  };

  // The counts walk the whole library: once per list, not on every redraw of the frame.
  const counts = useMemo(() => shelfCounts(books), [books]);
  const sortedCollections = [...collections].sort((a, b) => collectionNameOrder(a.name, b.name));
  const savedSeries = marks.filter((mark) => mark.starred || mark.status === "want_to_read");
  const { account, server, update } = props;
  const showAccountBox = props.onAccountDialog !== undefined && server?.billing === true && account !== undefined && !(account && account.plan);
  const item = { active, onSelect };

  return (
    <nav className="sidebar" aria-label={translate("Library")}>
      <div className="sidebar-title" data-drag-region="">
        Lekta
      </div>
      <div className="sidebar-lists">
        <ul className="nav-list">
          <NavItem {...item} view={{ kind: "all" }} label={translate(circles.length ? "My books" : "All books")} count={books.length} icon="books" />
          <NavItem {...item} view={{ kind: "starred" }} label={translate("Starred")} count={counts.starred} icon="star" />
          {statusOrder.map((status) => (
            <NavItem
              {...item}
              key={status}
              view={{ kind: "status", status }}
              label={translate(statusLabels[status])}
              count={counts.status.get(status) ?? 0}
              icon={statusIcons[status]}
            />
          ))}
        </ul>
        {circles.length > 0 && (
          <>
            <h2 className="nav-heading">{translate("Circles")}</h2>
            <ul className="nav-list">
              {circles.map((circle) => (
                <NavItem {...item} key={circle.id} view={{ kind: "circle", id: circle.id, circle: circle.kind }} label={circle.name} icon="people" badge={asking.get(circle.id) ?? 0} />
              ))}
            </ul>
          </>
        )}
        <div className="nav-heading-row">
          <h2 className="nav-heading">{translate("Collections")}</h2>
          <button
            type="button"
            className="nav-add"
            aria-label={translate("New collection")}
            title={translate("New collection")}
            disabled={disabled}
            onClick={props.onCreateCollection}
          >
            <Icon name="plus" size={16} />
          </button>
        </div>
        <ul className="nav-list">
          {sortedCollections.map((collection) => (
            <NavItem {...item} key={collection.id} view={{ kind: "collection", id: collection.id }} label={collection.name} count={collection.book_ids.length} icon="shelf" />
          ))}
        </ul>
        {savedSeries.length > 0 && (
          <>
            <h2 className="nav-heading">{translate("Saved series")}</h2>
            <ul className="nav-list">
              {savedSeries.map((mark) => (
                <NavItem {...item} key={mark.name} view={{ kind: "series", name: mark.name }} label={mark.name} icon="series" />
              ))}
            </ul>
          </>
        )}
        <h2 className="nav-heading">{translate("Browse")}</h2>
        {groupKinds.map((kind) => {
          const texts = groupTexts[kind];
          const values = facets[texts.facet];
          const expanded = open.has(kind) && values.length > 0;
          const listed = showingAll.has(kind) ? values : values.slice(0, browseLimit);
          return (
            <div className="nav-group" key={kind}>
              <button type="button" className="nav-group-toggle" aria-expanded={expanded} disabled={values.length === 0} onClick={() => toggleGroup(kind)}>
                <Icon name="chevron" />
                <span className="nav-label">{texts.label()}</span>
                <span className="nav-count">{values.length}</span>
              </button>
              {expanded && (
                <ul className="nav-list">
                  {listed.map(([name, count]) => (
                    <NavItem {...item} key={name} view={{ kind, name }} label={name} count={count} />
                  ))}
                  {!showingAll.has(kind) && values.length > browseLimit && (
                    <li>
                      <button type="button" className="link-button" onClick={() => setShowingAll(new Set([...showingAll, kind]))}>
                        {translate(texts.all, { n: values.length })}
                      </button>
                    </li>
                  )}
                </ul>
              )}
            </div>
          );
        })}
      </div>
      <div className="sidebar-foot">
        {update && (
          <button
            type="button"
            className="nav-item update"
            title={
              update.by_itself
                ? translate("Or just close Lekta: the next start is the new version.")
                : translate("Install version {version} and start Lekta again", { version: update.version })
            }
            disabled={disabled}
            onClick={props.onUpdate}
          >
            <Icon name="import" />
            <span className="nav-label">{translate("Update to {version}", { version: update.version })}</span>
          </button>
        )}
        {showAccountBox && (
          <section className="account-invitation" aria-label={translate("Lekta Account")}>
            <h2>{translate("Lekta Account")}</h2>
            <p>{translate("Sync your library between your devices, and read it in your browser.")}</p>
            <button type="button" onClick={() => props.onAccountDialog?.("create")}>
              {translate(account ? "Finish your account" : "Create Lekta Account")}
            </button>
            {!account && (
              <button type="button" className="link-button" onClick={() => props.onAccountDialog?.("log-in")}>
                {translate("Log in to Lekta")}
              </button>
            )}
          </section>
        )}
        <button
          type="button"
          className={"nav-item settings" + (active === null ? " current" : "")}
          title={translate("Settings (⌘,)")}
          aria-current={active === null ? "page" : undefined}
          onClick={props.onSettings}
        >
          <Icon name="settings" />
          <span className="nav-label">{translate("Settings")}</span>
        </button>
      </div>
    </nav>
  );
}
