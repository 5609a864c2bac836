// Asks for the mounted e-reader drives at once and again 1500 ms after each answer, until
// stopped. A failed request is handed on and the asking goes on.
import { appApi, type ReaderDrive } from "../api";

export const drivePollMs = 1500;

export function pollDrives(
  readerDrives: typeof appApi.readerDrives,
  onDrives: (drives: ReaderDrive[]) => void,
  onFailure: (failure: unknown) => void,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const ask = () => {
    readerDrives().then(
      (drives) => !stopped && onDrives(drives),
      (failure) => !stopped && onFailure(failure),
    ).finally(() => {
      if (!stopped) timer = setTimeout(ask, drivePollMs);
    });
  };
  ask();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
