// The executable people run carries no test hooks, whatever its environment says.
import assert from "node:assert/strict";

import { scenario } from "./webdriver.mjs";

const send = (session, name, args = {}) =>
  session.run(
    async (n, a) => {
      const r = await fetch(`ipc://localhost/${encodeURIComponent(n)}`, { method: "POST", body: JSON.stringify(a) });
      return { status: r.status, body: await r.text() };
    },
    name,
    args,
  );

await scenario({ env: { LEKTA_TEST_COMMANDS: "1" } }, [
  [
    "test commands are refused with the test switch set",
    async (s) => {
      for (const [name, args] of [
        ["echo", { a: 1 }],
        ["allow_asset_folder", { path: "/" }],
        ["set_dialog_answer", { paths: ["/etc/passwd"] }],
        ["bytes", {}],
      ]) {
        const answer = await send(s, name, args);
        assert.notEqual(answer.status, 200, `${name} answered ${answer.body}`);
        assert.match(answer.body, new RegExp(`Command ${name} not found`));
      }
    },
  ],
  [
    "the library's own commands still answer",
    async (s) => {
      const answer = await send(s, "library_info", {});
      assert.equal(answer.status, 200, answer.body);
    },
  ],
]);
