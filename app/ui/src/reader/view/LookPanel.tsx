// The look panel: text size, typeface and paper. Also shown by the settings page.
import { shortcutText, translate } from "../../i18n";
import { fontFamilies, readerScales, stepScale, type ReaderFont, type ReaderLook, type ReaderPaper } from "./look";

const fontLabels: ReadonlyArray<[ReaderFont, string]> = [
  ["serif", "Serif"],
  ["sans", "Sans"],
  ["book", "Book's own"],
];

const paperLabels: ReadonlyArray<[ReaderPaper, string]> = [
  ["paper", "Paper"],
  ["white", "White"],
  ["night", "Night"],
];

export function LookPanel({ look, onChange }: { look: ReaderLook; onChange(look: ReaderLook): void }) {
  const smallest = look.scale === readerScales[0];
  const largest = look.scale === readerScales[readerScales.length - 1];
  return (
    <div className="look-panel" role="group" aria-label={translate("Text and paper")}>
      <div className="look-sizes">
        <button
          type="button"
          className="look-smaller"
          aria-label={translate("Smaller text")}
          title={shortcutText("⌘−")}
          disabled={smallest}
          onClick={() => onChange(stepScale(look, -1))}
        >
          A
        </button>
        <button
          type="button"
          className="look-larger"
          aria-label={translate("Larger text")}
          title={shortcutText("⌘+")}
          disabled={largest}
          onClick={() => onChange(stepScale(look, 1))}
        >
          A
        </button>
      </div>
      <div className="look-choices" role="group" aria-label={translate("Typeface")}>
        {fontLabels.map(([font, label]) => (
          <button
            key={font}
            type="button"
            aria-pressed={look.font === font}
            style={{ fontFamily: fontFamilies[font] ?? undefined }}
            onClick={() => onChange({ ...look, font })}
          >
            {translate(label)}
          </button>
        ))}
      </div>
      <div className="look-choices" role="group" aria-label={translate("Paper")}>
        {paperLabels.map(([paper, label]) => (
          <button
            key={paper}
            type="button"
            data-paper={paper}
            aria-pressed={look.paper === paper}
            onClick={() => onChange({ ...look, paper })}
          >
            {translate(label)}
          </button>
        ))}
      </div>
    </div>
  );
}
