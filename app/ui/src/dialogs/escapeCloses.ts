// A modal dialog closes only through its owner: Escape and the dialog's own cancel ask the
// owner to close it, unless it is busy with a job that must not be left.
import type { KeyboardEvent, SyntheticEvent } from "react";

export function escapeCloses(onClose: () => void, busy: () => boolean = () => false) {
  return {
    onCancel(event: SyntheticEvent) {
      event.preventDefault();
      if (!busy()) onClose();
    },
    onKeyDown(event: KeyboardEvent) {
      if (event.key !== "Escape") return;
      event.preventDefault();
      if (!busy()) onClose();
    },
  };
}
