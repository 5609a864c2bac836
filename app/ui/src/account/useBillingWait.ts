// A billing wait owned by a component: its reference is drawn as state, its answers go to the
// owner, and it ends when the component goes away.
import { useEffect, useRef, useState } from "react";
import type { Account } from "../api";
import { BillingWait } from "./billingWait";

export interface BillingWaitHandle {
  /** The reference plan key of the running wait, or null. */
  reference: string | null;
  start(reference: string): void;
  end(): void;
}

export function useBillingWait(onAccount: (account: Account | null) => void): BillingWaitHandle {
  const [reference, setReference] = useState<string | null>(null);
  const latest = useRef(onAccount);
  latest.current = onAccount;
  const [wait] = useState(
    () =>
      new BillingWait({
        onAccount: (account) => latest.current(account),
        onEnd: () => setReference(null),
      }),
  );
  useEffect(() => () => wait.end(), [wait]);
  return {
    reference,
    start: (key) => {
      wait.start(key);
      setReference(wait.reference);
    },
    end: () => wait.end(),
  };
}
