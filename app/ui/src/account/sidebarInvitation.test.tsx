import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Account, ServerInfo } from "../api";
import { facetCounts } from "../library/views";
import { Sidebar } from "../library/Sidebar";
import { makeAccount, makeServer, ownServer, paid } from "./testing";

afterEach(cleanup);

function showSidebar(account: Account | null | undefined, server: ServerInfo | undefined) {
  const onAccountDialog = vi.fn();
  render(
    <Sidebar
      books={[]}
      facets={facetCounts([])}
      marks={[]}
      collections={[]}
      disabled={false}
      active={{ kind: "all" }}
      onSelect={vi.fn()}
      onCreateCollection={vi.fn()}
      onSettings={vi.fn()}
      account={account}
      server={server}
      onAccountDialog={onAccountDialog}
      update={null}
      onUpdate={vi.fn()}
    />,
  );
  return onAccountDialog;
}

describe("the sidebar's account invitation", () => {
  it.each([
    // case, account, server, buttons of the invitation (none: not shown)
    ["server not loaded", null, undefined, null],
    ["account not loaded", undefined, makeServer(), null],
    ["nobody signed in", null, makeServer(), ["Create Lekta Account", "Log in to Lekta"]],
    ["signed in without a plan", makeAccount(), makeServer(), ["Finish your account"]],
    ["signed in with a plan", makeAccount({ plan: paid }), makeServer(), null],
    ["a server without billing", null, ownServer, null],
  ])("%s", (_case, account, server, buttons) => {
    const onAccountDialog = showSidebar(account, server);
    const box = screen.queryByRole("region", { name: "Lekta Account" });
    expect(box && [...box.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    if (!box) return;
    fireEvent.click(screen.getByRole("button", { name: buttons![0] }));
    expect(onAccountDialog).toHaveBeenLastCalledWith("create");
    if (buttons!.length > 1) {
      fireEvent.click(screen.getByRole("button", { name: "Log in to Lekta" }));
      expect(onAccountDialog).toHaveBeenLastCalledWith("log-in");
    }
  });
});
