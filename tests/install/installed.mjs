// The installed program, started from its install prefix with no plugin folder named in the
// environment, finds the calibre bridge in its own resource folder.
import assert from "node:assert/strict";

import { scenario } from "../e2e/webdriver.mjs";

await scenario({ env: { LEKTA_PLUGINS_DIR: "" } }, [
  [
    "metadata lookup is available through the installed bridge",
    async (s) => {
      const answer = await s.run(async () => {
        const r = await fetch("ipc://localhost/metadata_sources_status", { method: "POST", body: "{}" });
        return { status: r.status, body: await r.text() };
      });
      assert.equal(answer.status, 200, answer.body);
      assert.deepEqual(JSON.parse(answer.body), { available: true, message: null });
    },
  ],
]);
