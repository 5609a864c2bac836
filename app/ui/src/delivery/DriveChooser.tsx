// "Connect your {reader}": waits for the e-reader while the books are ready to go. The drives
// are asked for at once and every 1500 ms; the user's e-reader is copied to as soon as it
// shows, and every other drive is offered as a button. Closing the dialog stops the asking.
import { useEffect, useRef, useState } from "react";
import { appApi, type ReaderDrive } from "../api";
import { showModal } from "../dialogs/SmallDialog";
import { escapeCloses } from "../dialogs/escapeCloses";
import { translate, translateError } from "../i18n";
import { Icon } from "../library/Icon";
import { errorText } from "../native";
import type { DriveWait } from "./deliveryDialogs";
import { pollDrives } from "./drivePolling";
import { readerHint, readerName } from "./readers";
import { findReader } from "./sendFlows";
import { TolinoHint } from "./TolinoHint";

export interface DriveChooserProps {
  wait: DriveWait;
  onClose(): void;
  /** The e-reader showed by itself. */
  onFound(drive: ReaderDrive): void;
  /** The user named another drive as the e-reader. */
  onPick(drive: ReaderDrive): void;
  readerDrives?: typeof appApi.readerDrives;
}

export function DriveChooser({ wait, onClose, onFound, onPick, readerDrives = appApi.readerDrives }: DriveChooserProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const [drives, setDrives] = useState<ReaderDrive[]>([]);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef({ onFound, wait });
  latest.current = { onFound, wait };

  useEffect(() => {
    const element = dialog.current;
    showModal(element);
    const stop = pollDrives(
      readerDrives,
      (answer) => {
        const { wait: waiting, onFound: found } = latest.current;
        const drive = findReader(answer, waiting.reader, waiting.drive);
        if (drive) {
          stop();
          found(drive);
          return;
        }
        setDrives(answer);
        setError(null);
      },
      (failure) => setError(errorText(failure)),
    );
    return () => {
      stop();
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, [readerDrives]);

  const name = readerName(wait.reader);
  return (
    <dialog
      ref={dialog}
      className="small-dialog drive-chooser"
      aria-labelledby="drive-chooser-title"
      {...escapeCloses(onClose)}
    >
      <form method="dialog" onSubmit={(event) => event.preventDefault()}>
        <header className="dialog-head">
          <h2 id="drive-chooser-title">{name ? translate("Connect your {reader}", { reader: name }) : translate("Connect your e-reader")}</h2>
          <button type="button" aria-label={translate("Close")} title={translate("Close")} onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        <p>
          {translate("Use its USB cable.")} {readerHint(wait.reader)}
        </p>
        <p className="waiting" role="status">
          <span className="spinner" aria-hidden="true" />
          {translate("Waiting for it. The books are copied as soon as it is there.")}
        </p>
        {wait.reader === "tolino" && <TolinoHint />}
        {error !== null && (
          <p className="dialog-error" role="alert">
            {translateError(error)}
          </p>
        )}
        {drives.length > 0 && (
          <div className="drive-list">
            <p>{translate("Or is it one of these drives?")}</p>
            <ul>
              {drives.map((drive) => (
                <li key={drive.path}>
                  <button type="button" onClick={() => onPick(drive)}>
                    <Icon name="tablet" size={16} />
                    <span>{drive.name}</span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
        <footer className="dialog-foot">
          <button type="button" className="quiet" onClick={onClose}>
            {translate("Cancel")}
          </button>
        </footer>
      </form>
    </dialog>
  );
}
