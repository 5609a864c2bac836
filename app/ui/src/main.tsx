import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { startAppearance } from "./appearance/appearance";
import { Root } from "./Root";
import "./styles/index.css";

void startAppearance();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
