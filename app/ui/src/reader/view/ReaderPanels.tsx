// The reader's contents panel and end panel.
import { useEffect, useRef } from "react";
import { translate } from "../../i18n";
import type { ContentsEntry } from "../types";

export function ContentsPanel(props: {
  contents: readonly ContentsEntry[];
  current: number | null;
  onChoose(entry: ContentsEntry): void;
}) {
  const currentRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    currentRef.current?.scrollIntoView?.({ block: "center" });
  }, []);
  return (
    <nav className="reader-panel contents-panel" aria-label={translate("Contents")}>
      <h2>{translate("Contents")}</h2>
      {props.contents.map((entry, index) => (
        <button
          key={index}
          type="button"
          ref={index === props.current ? currentRef : undefined}
          aria-current={index === props.current ? "true" : undefined}
          style={{ paddingLeft: 12 + Math.min(entry.depth, 4) * 16 }}
          onClick={() => props.onChoose(entry)}
        >
          {entry.label}
        </button>
      ))}
    </nav>
  );
}

export function EndPanel(props: { title: string; finished: boolean; onFinish(): void; onClose(): void }) {
  const finishRef = useRef<HTMLButtonElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    (props.finished ? closeRef : finishRef).current?.focus();
  }, [props.finished]);
  return (
    <div className="reader-panel end-panel" role="group" aria-label={translate("The end")}>
      <h2>{translate("The end")}</h2>
      <p>{translate("You have reached the end of {title}.", { title: props.title })}</p>
      {!props.finished && (
        <button type="button" className="primary" ref={finishRef} onClick={props.onFinish}>
          {translate("Mark as finished")}
        </button>
      )}
      <button type="button" ref={closeRef} onClick={props.onClose}>
        {translate("Close the book")}
      </button>
    </div>
  );
}
