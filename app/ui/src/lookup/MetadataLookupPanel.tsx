// The metadata lookup inside the edit details dialog: searches the book's matches, shows the
// chosen match's cover and a field-by-field comparison, and fills the chosen fields and the
// cover into the form. It saves nothing. Every text from a plugin or calibre goes in as text.
import { useEffect, useRef, useState } from "react";
import type { CoverImage, MetadataCandidate } from "../api";
import { translate, translatePlural, translateError } from "../i18n";
import { errorText } from "../native";
import type { LookupPanelProps } from "../dialogs/EditDetailsDialog";
import { coverDataUrl } from "../dialogs/editDetails";
import { fieldsChosenInAdvance, foundText, fieldText, isSame, lookupPatch, matchLine, shownRows, type FieldKey } from "./lookupRules";

type Search = { kind: "searching" } | { kind: "done"; candidates: MetadataCandidate[] } | { kind: "failed"; error: string };
type Cover = { kind: "loading" } | { kind: "found"; image: CoverImage } | { kind: "none" } | { kind: "failed"; error: string };

export function MetadataLookupPanel({ metadata, hasCover, lookup, onApply, onCancel }: LookupPanelProps) {
  const [search, setSearch] = useState<Search>({ kind: "searching" });
  const [attempt, setAttempt] = useState(0);
  const [chosen, setChosen] = useState(0);
  const [fields, setFields] = useState<ReadonlySet<FieldKey>>(new Set());
  const [cover, setCover] = useState<Cover>({ kind: "loading" });
  const [useCover, setUseCover] = useState(!hasCover);
  const open = useRef(true);
  const searchNumber = useRef(0);
  const coverOf = useRef<MetadataCandidate | null>(null);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    const number = ++searchNumber.current;
    setSearch({ kind: "searching" });
    lookup.find().then(
      (candidates) => {
        if (open.current && number === searchNumber.current) setSearch({ kind: "done", candidates });
      },
      (failure) => {
        if (open.current && number === searchNumber.current) setSearch({ kind: "failed", error: errorText(failure) });
      },
    );
  }, [lookup, attempt]);

  const candidates = search.kind === "done" ? search.candidates : [];
  const match: MetadataCandidate | null = candidates[chosen] ?? null;

  useEffect(() => {
    coverOf.current = match;
    if (!match) return;
    setFields(fieldsChosenInAdvance(metadata, match.metadata));
    setUseCover(!hasCover);
    setCover({ kind: "loading" });
    lookup.fetchCover(match.cover_query).then(
      (image) => {
        if (open.current && coverOf.current === match) setCover(image ? { kind: "found", image } : { kind: "none" });
      },
      (failure) => {
        if (open.current && coverOf.current === match) setCover({ kind: "failed", error: errorText(failure) });
      },
    );
  }, [match, metadata, hasCover, lookup]);

  const toggle = (key: FieldKey) =>
    setFields((now) => {
      const next = new Set(now);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const foundCover = cover.kind === "found" ? cover.image : null;
  const canUse = fields.size > 0 || (foundCover !== null && useCover);

  return (
    <section className="metadata-lookup" aria-labelledby="metadata-lookup-title">
      <h3 id="metadata-lookup-title">{translate("Find metadata & cover")}</h3>
      {search.kind === "searching" && (
        <p role="status" className="hint">
          {translate("Searching Calibre's sources (Google, Amazon, Open Library)... this usually takes 15–30 seconds.")}
        </p>
      )}
      {search.kind === "failed" && (
        <div className="lookup-failed">
          <p role="alert" className="dialog-error">
            {translate("The search failed: {reason}", { reason: translateError(search.error) })}
          </p>
          <button type="button" onClick={() => setAttempt((n) => n + 1)}>
            {translate("Try again")}
          </button>
        </div>
      )}
      {search.kind === "done" && candidates.length === 0 && (
        <p role="status" className="hint">
          {translate("No matches found. Correct the title or author in the details, then search again.")}
        </p>
      )}
      {match && (
        <div className="lookup-body">
          <fieldset className="lookup-matches">
            <legend>{translatePlural("{n} match, best first|{n} matches, best first", candidates.length)}</legend>
            {candidates.map((candidate, index) => (
              <label key={index} className="lookup-match">
                <input type="radio" name="lookup-match" checked={index === chosen} onChange={() => setChosen(index)} />
                <span>
                  <strong>{candidate.metadata.title}</strong>
                  {" — "}
                  {candidate.metadata.authors.length > 0 ? candidate.metadata.authors.join(", ") : translate("Unknown author")}
                  <small className="hint">{matchLine(candidate)}</small>
                </span>
              </label>
            ))}
          </fieldset>
          <div className="lookup-cover">
            {cover.kind === "loading" && <p role="status" className="hint">{translate("Fetching cover...")}</p>}
            {cover.kind === "none" && <p className="hint">{translate("No cover found for this match.")}</p>}
            {cover.kind === "failed" && (
              <p className="hint">{translate("Cover unavailable: {reason}", { reason: translateError(cover.error) })}</p>
            )}
            {cover.kind === "found" && (
              <>
                <img src={coverDataUrl(cover.image)} alt={translate("Cover found for {title}", { title: match.metadata.title })} />
                <label className="check">
                  <input type="checkbox" checked={useCover} onChange={(event) => setUseCover(event.target.checked)} />
                  <span>{translate("Use this cover")}</span>
                </label>
                <small className="hint">{`${cover.image.source}, ${cover.image.width}×${cover.image.height}`}</small>
              </>
            )}
          </div>
          <table className="lookup-compare">
            <thead>
              <tr>
                <th scope="col">{translate("Use")}</th>
                <th scope="col">{translate("Field")}</th>
                <th scope="col">{translate("Now")}</th>
                <th scope="col">{translate("Found")}</th>
              </tr>
            </thead>
            <tbody>
              {shownRows(match.metadata).map(({ key, label }) => {
                const same = isSame(metadata, match.metadata, key);
                const now = fieldText(metadata, key);
                const found = foundText(metadata, match.metadata, key);
                const cell = (text: string) => (key === "description" ? <div className="clamped" title={text}>{text}</div> : text);
                return (
                  <tr key={key}>
                    <td>
                      <input
                        type="checkbox"
                        aria-label={translate("Use {field}", { field: translate(label).toLowerCase() })}
                        disabled={same}
                        checked={!same && fields.has(key)}
                        onChange={() => toggle(key)}
                      />
                    </td>
                    <th scope="row">{translate(label)}</th>
                    <td>{now === "" ? <span className="muted">—</span> : cell(now)}</td>
                    <td>{same ? <span className="muted">{translate("Same")}</span> : cell(found)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <footer className="dialog-foot">
        <button type="button" className="quiet" onClick={onCancel}>
          {translate("Back to details")}
        </button>
        {match && (
          <button
            type="button"
            className="primary"
            disabled={!canUse}
            onClick={() => onApply(lookupPatch(metadata, match.metadata, fields), useCover ? foundCover : null)}
          >
            {translate("Use selected")}
          </button>
        )}
      </footer>
      {match && <p className="hint">{translate("Fills the form only. Nothing is saved until you choose Save changes.")}</p>}
    </section>
  );
}
