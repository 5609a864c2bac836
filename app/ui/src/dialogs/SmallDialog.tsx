// The frame of every small modal dialog: title, fields, Cancel and one action button, one
// submit at a time, the error shown inside.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { translate, translateError } from "../i18n";
import { errorText } from "../native";
import { escapeCloses } from "./escapeCloses";

export interface SmallDialogProps {
  title: string;
  action: string;
  working: string;
  danger?: boolean;
  ready?: boolean;
  /** A further class for a dialog that needs its own width. */
  className?: string;
  onClose(): void;
  onSubmit(): Promise<unknown>;
  children?: ReactNode;
}

/** Opens a dialog element modally where the platform can; jsdom and old engines get `open`. */
export function showModal(dialog: HTMLDialogElement | null): void {
  if (!dialog || dialog.open) return;
  if (typeof dialog.showModal === "function") {
    try {
      dialog.showModal();
      return;
    } catch {
      // Not connected yet or not supported: fall back to a plain open dialog.
    }
  }
  dialog.setAttribute("open", "");
}

export function SmallDialog({ title, action, working, danger = false, ready = true, className, onClose, onSubmit, children }: SmallDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const submittingFlag = useRef(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const element = dialog.current;
    showModal(element);
    const first = element?.querySelector<HTMLElement>(
      "fieldset input:not([type=radio]), fieldset input[type=radio]:checked, fieldset textarea, fieldset select",
    );
    (first ?? cancel.current)?.focus();
    return () => {
      if (element?.open && typeof element.close === "function") element.close();
    };
  }, []);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (submittingFlag.current || !ready) return;
    submittingFlag.current = true;
    setSubmitting(true);
    setError(null);
    try {
      await onSubmit();
      submittingFlag.current = false;
      onClose();
      return;
    } catch (failure) {
      setError(errorText(failure));
    }
    submittingFlag.current = false;
    setSubmitting(false);
  };

  return (
    <dialog
      ref={dialog}
      className={["small-dialog", danger && "danger", className].filter(Boolean).join(" ")}
      aria-labelledby="bulk-title"
      {...escapeCloses(onClose, () => submittingFlag.current)}
    >
      <form onSubmit={submit}>
        <h2 id="bulk-title">{title}</h2>
        <fieldset disabled={submitting}>{children}</fieldset>
        {error !== null && (
          <p className="dialog-error" role="alert">
            {translateError(error)}
          </p>
        )}
        <footer className="dialog-foot">
          <button type="button" ref={cancel} className="quiet" disabled={submitting} onClick={onClose}>
            {translate("Cancel")}
          </button>
          <button type="submit" className={danger ? "danger" : "primary"} disabled={submitting || !ready}>
            {submitting ? working : action}
          </button>
        </footer>
      </form>
    </dialog>
  );
}
