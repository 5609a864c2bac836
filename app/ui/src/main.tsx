import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startAppearance } from "./appearance/appearance";
import { Root } from "./Root";
import "./styles/index.css";

// Where the start-up time goes (bench/window-start-bench reads the page's marks).
performance.mark("lekta:script-evaluated");
void startAppearance();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
