// What a paid Lekta Account brings, as two ticked lines.
import { translate, webAppText } from "../i18n";
import { Icon } from "../library/Icon";

const items: readonly [string, string][] = [
  ["Sync between your devices", "Your books, reading place, ratings and collections, with 3 GB for your files."],
  ["Lekta in your browser", webAppText],
];

export function UnlockList() {
  return (
    <ul className="unlock-list">
      {items.map(([line, small]) => (
        <li key={line}>
          <Icon name="tick" size={16} />
          <span>
            <strong>{translate(line)}</strong>
            <small>{translate(small)}</small>
          </span>
        </li>
      ))}
    </ul>
  );
}
