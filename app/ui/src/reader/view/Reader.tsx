// The reader: one EPUB book in an overlay over the whole window, turned a page at a time.
// The chapter stands in a frame that is sandboxed without scripts and takes no pointer
// input; clicks, wheel and keys are caught here and taken to the text by position.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { appApi, type Book, type ReadingPosition } from "../../api";
import { translate, translatePlural } from "../../i18n";
import { Icon } from "../../library/Icon";
import { playOpening } from "./openingAnimation";
import { LookPanel } from "./LookPanel";
import { ContentsPanel, EndPanel } from "./ReaderPanels";
import { ReaderSession, type ReaderApi, type ReaderHost } from "./readerSession";
import { canTurnBack, currentEntryIndex, pagesLeft } from "./readingPlace";

export interface ReaderProps {
  book: Book;
  /** True while a dialog of the host lies above the reader: key presses are then left alone. */
  covered: boolean;
  onClose(): void;
  onPosition(position: ReadingPosition): void;
  onFinished(): void;
  onError(text: string): void;
  /** The command client; the page's own by default. */
  api?: ReaderApi;
}

export function Reader(props: ReaderProps) {
  const [, render] = useReducer((n: number) => n + 1, 0);
  const rootRef = useRef<HTMLDivElement>(null);
  const spreadRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const [session] = useState(
    () =>
      new ReaderSession(
        props.book,
        props.api ?? appApi,
        (): ReaderHost => propsRef.current,
        render,
        () => {
          const root = rootRef.current;
          const spread = spreadRef.current;
          const closing = root && spread ? playOpening(root, spread, true) : null;
          if (closing === null) propsRef.current.onClose();
          else void closing.then(() => propsRef.current.onClose());
        },
      ),
  );

  // Opening: keys on the window, the paginator on the frame, the focus, the animation, the book.
  // It runs before the first relayout below, which needs the elements.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (session.key(event, propsRef.current.covered)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    session.attach({ frame: frameRef.current!, textArea: textRef.current!, spread: spreadRef.current! });
    rootRef.current?.focus({ preventScroll: true });
    void playOpening(rootRef.current!, spreadRef.current!, false);
    void session.open();
    return () => {
      window.removeEventListener("keydown", onKey);
      session.end();
    };
  }, [session]);

  // Relayout after the first render, after a change of look or columns, and on every resize of the text area.
  const { look, columns } = session;
  useLayoutEffect(() => {
    session.relayout();
  }, [session, look, columns]);
  useEffect(() => {
    const textArea = textRef.current;
    if (textArea === null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => session.relayout());
    observer.observe(textArea);
    return () => observer.disconnect();
  }, [session]);

  // Wheel events are taken without passive listening, so the overlay never scrolls under them.
  useEffect(() => {
    const root = rootRef.current!;
    const onWheel = (event: WheelEvent) => {
      if (event.target instanceof Element && event.target.closest(".reader-panel, .look-panel-holder")) return;
      session.wheel(event.timeStamp, event.deltaX, event.deltaY, event.ctrlKey);
    };
    root.addEventListener("wheel", onWheel);
    return () => root.removeEventListener("wheel", onWheel);
  }, [session]);

  const { book } = props;
  const title = book.metadata.title;
  const { opened, location, panel, failure } = session;
  const contents = opened?.contents ?? [];
  const chapters = opened?.pack.chapters ?? [];
  const entry = location ? currentEntryIndex(chapters, contents, location.chapter) : null;
  const percent = Math.floor(session.progress * 100);
  const left = location ? pagesLeft(location, columns) : 0;

  return (
    <div
      ref={rootRef}
      className="reader"
      role="dialog"
      aria-modal="true"
      aria-label={translate("Reading {title}", { title })}
      data-paper={look.paper}
      tabIndex={-1}
    >
      <div className="reader-bar" data-drag-region="">
        {session.backList.length > 0 && (
          <button type="button" className="reader-back" onClick={() => session.back()}>
            <span className="reader-back-icon">
              <Icon name="chevron" size={16} />
            </span>
            {translate("Back to where you were")}
          </button>
        )}
        <span className="reader-bar-space" />
        <button
          type="button"
          aria-label={translate("Contents")}
          title={translate("Contents")}
          disabled={contents.length === 0}
          aria-pressed={panel === "contents"}
          onClick={() => session.togglePanel("contents")}
        >
          <Icon name="list" />
        </button>
        <button
          type="button"
          className="reader-look-button"
          aria-label={translate("Text and paper")}
          title={translate("Text and paper")}
          aria-pressed={panel === "settings"}
          onClick={() => session.togglePanel("settings")}
        >
          Aa
        </button>
        <button
          type="button"
          aria-label={translate("Close the reader")}
          title={translate("Close the reader (Esc)")}
          onClick={() => session.close()}
        >
          <Icon name="close" />
        </button>
      </div>

      <button
        type="button"
        className="reader-turn reader-previous"
        aria-label={translate("Previous page")}
        disabled={!canTurnBack(chapters, location)}
        onClick={() => session.turn(-1)}
      >
        <Icon name="chevron" size={22} />
      </button>

      <div ref={spreadRef} className={columns === 1 ? "reader-spread single" : "reader-spread"}>
        <div className="reader-head" aria-hidden="true">
          <span className="reader-head-title">{title}</span>
          {columns === 2 && <span className="reader-head-entry">{entry !== null ? contents[entry].label : ""}</span>}
        </div>
        <div
          ref={textRef}
          className="reader-text"
          onClick={(event) => {
            if (session.click(event.clientX, event.clientY)) event.preventDefault();
          }}
          onMouseMove={(event) => {
            // The frame takes no pointer input, so the pointer over a link is set from here.
            event.currentTarget.classList.toggle("over-link", session.linkAt(event.clientX, event.clientY) !== null);
          }}
        >
          <iframe
            ref={frameRef}
            className={session.turning ? "reader-frame turning" : "reader-frame"}
            sandbox="allow-same-origin"
            title={title}
            tabIndex={-1}
          />
          {failure !== null && (
            <div className="reader-failure" role="alert">
              <h2>{translate("This book could not be opened.")}</h2>
              <p>{failure}</p>
              <button type="button" onClick={() => session.close()}>
                {translate("Close")}
              </button>
            </div>
          )}
        </div>
        <div className="reader-folio">
          {location && (
            <>
              <span>
                {left === 0
                  ? translate("Last page of this chapter")
                  : translatePlural("{n} page left in this chapter|{n} pages left in this chapter", left)}
              </span>
              <span>{percent}%</span>
            </>
          )}
        </div>
      </div>

      <button
        type="button"
        className="reader-turn reader-next"
        aria-label={translate("Next page")}
        disabled={location === null}
        onClick={() => session.turn(1)}
      >
        <Icon name="chevron" size={22} />
      </button>

      <div
        className="reader-progress"
        role="progressbar"
        aria-label={translate("Read so far")}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="reader-progress-fill" style={{ width: `${session.progress * 100}%` }} />
      </div>

      {panel === "contents" && opened && (
        <ContentsPanel contents={contents} current={entry} onChoose={(chosen) => session.choose(chosen)} />
      )}
      {panel === "settings" && (
        <div className="reader-panel look-panel-holder">
          <LookPanel look={look} onChange={(next) => session.setLook(next)} />
        </div>
      )}
      {panel === "end" && (
        <EndPanel
          title={title}
          finished={book.status === "finished"}
          onFinish={() => {
            propsRef.current.onFinished();
            session.close();
          }}
          onClose={() => session.close()}
        />
      )}
    </div>
  );
}
