// One action at a time for a box or dialog: a flag read and set at once turns a second start
// away, the running state disables the buttons, and a failure's text is kept to be shown.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../native";

export function useOneAction() {
  const flag = useRef(false);
  const live = useRef(true);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** Runs the job unless another runs; after a failure, `afterFailure` runs and its own failure is ignored. */
  const run = async (job: () => Promise<unknown>, afterFailure?: () => Promise<unknown>) => {
    if (flag.current) return;
    flag.current = true;
    setRunning(true);
    setError(null);
    try {
      await job();
    } catch (failure) {
      if (live.current) setError(errorText(failure));
      await afterFailure?.().catch(() => undefined);
    } finally {
      flag.current = false;
      if (live.current) setRunning(false);
    }
  };

  return { running, error, setError, run };
}
