// The toast area: the preference notice, the error, the message with its Undo offer and
// warnings, and the bulk bar while books are selected.
import type { ReactNode } from "react";
import { translate, translateError, translatePlural } from "../i18n";
import type { FrameState } from "./frameState";

export interface ToastsProps {
  state: FrameState;
  onDismissNotice(): void;
  onDismissError(): void;
  onDismissMessage(): void;
  onUndo(): void;
  onEject(): void;
  bulkBar: ReactNode;
}

export function Toasts({ state, onDismissNotice, onDismissError, onDismissMessage, onUndo, onEject, bulkBar }: ToastsProps) {
  const running = state.actionRunning;
  return (
    <div className="toasts">
      {state.preferenceNotice !== null && (
        <div className="toast error-toast" role="alert">
          <span>{state.preferenceNotice}</span>
          <button type="button" onClick={onDismissNotice}>
            {translate("Dismiss")}
          </button>
        </div>
      )}
      {state.error !== null && (
        <div className="toast error-toast" role="alert">
          <span className="toast-text">{translateError(state.error)}</span>
          <button type="button" onClick={onDismissError}>
            {translate("Dismiss error")}
          </button>
        </div>
      )}
      {(state.message !== null || state.warnings.length > 0) && (
        <div className="toast message-toast glass" role="status">
          {running && <span className="spinner" aria-hidden="true" />}
          <span className="toast-text">{state.message}</span>
          {state.undo && !running && (
            <button type="button" onClick={onUndo}>
              {translate("Undo")}
            </button>
          )}
          {state.ejectOffer && !running && (
            <button type="button" onClick={onEject}>
              {translate("Eject")}
            </button>
          )}
          {state.warnings.length > 0 && (
            <details className="toast-warnings">
              <summary>{translatePlural("{n} warning|{n} warnings", state.warnings.length)}</summary>
              <ul>
                {state.warnings.map((warning, i) => (
                  <li key={i}>{translateError(warning)}</li>
                ))}
              </ul>
            </details>
          )}
          {!running && (
            <button type="button" onClick={onDismissMessage}>
              {translate("Dismiss message")}
            </button>
          )}
        </div>
      )}
      {bulkBar}
    </div>
  );
}
