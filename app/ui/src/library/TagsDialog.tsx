// Adding and removing tags on the selected books.
import { useState } from "react";
import type { Book, BulkEdit } from "../api";
import { SmallDialog } from "../dialogs/SmallDialog";
import { translate, translatePlural } from "../i18n";
import { facetCounts } from "./views";

export interface TagsDialogProps {
  books: readonly Book[];
  tagNames: readonly string[];
  onClose(): void;
  onSave(edit: BulkEdit): Promise<void>;
}

/** The typed tags: split at commas, trimmed, empty pieces dropped, in typed order. */
export function typedTags(text: string): string[] {
  return text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

/** A suggestion completes the last item after a comma and keeps the earlier ones. */
export function tagSuggestion(typed: string, name: string): string {
  const comma = typed.lastIndexOf(",");
  return comma < 0 ? name : typed.slice(0, comma + 1) + " " + name;
}

export function TagsDialog({ books, tagNames, onClose, onSave }: TagsDialogProps) {
  const [typed, setTyped] = useState("");
  const [marked, setMarked] = useState<string[]>([]);
  const counts = facetCounts(books).tags;
  const added = typedTags(typed);
  const toggle = (name: string) => setMarked((list) => (list.includes(name) ? list.filter((n) => n !== name) : [...list, name]));
  return (
    <SmallDialog
      title={translatePlural("Tags on {n} book|Tags on {n} books", books.length)}
      action={translate("Save tags")}
      working={translate("Saving...")}
      ready={added.length > 0 || marked.length > 0}
      onClose={onClose}
      onSubmit={() => onSave({ add_tags: added, remove_tags: marked })}
    >
      <label className="field">
        <span>{translate("Add tags")}</span>
        <input
          type="text"
          list="bulk-tag-suggestions"
          placeholder={translate("Fiction, Favorites")}
          value={typed}
          autoFocus
          onChange={(event) => setTyped(event.target.value)}
        />
        <small>{translate("Separated by commas")}</small>
      </label>
      <datalist id="bulk-tag-suggestions">
        {tagNames.map((name) => (
          <option key={name} value={tagSuggestion(typed, name)} />
        ))}
      </datalist>
      {counts.length > 0 && (
        <>
          <p className="hint">{translate("Click a tag to remove it from these books.")}</p>
          <div className="tag-toggles">
            {counts.map(([name, count]) => (
              <button
                type="button"
                key={name}
                className={"tag-toggle" + (marked.includes(name) ? " marked" : "")}
                aria-label={translate("Remove tag {name}", { name })}
                aria-pressed={marked.includes(name)}
                onClick={() => toggle(name)}
              >
                {name} <small>{count}</small>
              </button>
            ))}
          </div>
        </>
      )}
    </SmallDialog>
  );
}
