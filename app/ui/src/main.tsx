import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { listBooksEarly } from "./api/appApi";
import { startAppearance } from "./appearance/appearance";
import { Root } from "./Root";
import "./styles/index.css";

// Where the start-up time goes (bench/window-start-bench reads the page's marks).
performance.mark("lekta:script-evaluated");
// The listing crosses from the native side while the frame is drawn.
listBooksEarly();
void startAppearance();

// The frame is drawn whole in one task, once the listing's request has gone out: the parts of
// its answer, taken in as they come, would otherwise be handled ahead of the first drawing.
const root = createRoot(document.getElementById("root")!);
setTimeout(() =>
  flushSync(() =>
    root.render(
      <StrictMode>
        <Root />
      </StrictMode>,
    ),
  ),
);
