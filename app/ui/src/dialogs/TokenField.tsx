// A short list of texts, such as authors or tags, edited as removable tokens.
import { useId, useRef, useState } from "react";
import { translate } from "../i18n";
import { Icon } from "../library/Icon";

/** The list with the parts of `text` appended: split at line breaks (and commas), trimmed, new in lower case. */
export function addTokens(values: readonly string[], text: string, commas: boolean): string[] {
  const seen = new Set(values.map((value) => value.toLowerCase()));
  const next = [...values];
  for (const raw of text.split(commas ? /[\r\n,]+/ : /[\r\n]+/)) {
    const part = raw.trim();
    if (part === "" || seen.has(part.toLowerCase())) continue;
    seen.add(part.toLowerCase());
    next.push(part);
  }
  return next;
}

export interface TokenFieldProps {
  label: string;
  values: readonly string[];
  suggestions: readonly string[];
  commas?: boolean;
  placeholder?: string;
  autoFocus?: boolean;
  onChange(values: string[]): void;
}

export function TokenField({ label, values, suggestions, commas = false, placeholder, autoFocus = false, onChange }: TokenFieldProps) {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const id = useId();
  const listId = `${id}-suggestions`;

  const add = (typed: string) => {
    const next = addTokens(values, typed, commas);
    if (next.length > values.length) onChange(next);
    setText("");
  };

  return (
    <div className="token-field">
      <label htmlFor={id}>{label}</label>
      <div
        className="token-row"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) {
            event.preventDefault();
            input.current?.focus();
          }
        }}
      >
        {values.map((value) => (
          <span className="token" key={value}>
            <span>{value}</span>
            <button
              type="button"
              aria-label={translate("Remove {name}", { name: value })}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => {
                onChange(values.filter((other) => other !== value));
                input.current?.focus();
              }}
            >
              <Icon name="close" size={12} />
            </button>
          </span>
        ))}
        <input
          id={id}
          ref={input}
          list={listId}
          value={text}
          autoFocus={autoFocus}
          placeholder={values.length === 0 ? placeholder : undefined}
          onChange={(event) => {
            const typed = event.target.value;
            if (commas && typed.includes(",")) add(typed);
            else setText(typed);
          }}
          onPaste={(event) => {
            const pasted = event.clipboardData.getData("text");
            if (!/[\r\n]/.test(pasted.trim())) return;
            event.preventDefault();
            add(text + pasted);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              add(text);
            } else if (event.key === "Backspace" && text === "" && values.length > 0) {
              event.preventDefault();
              onChange(values.slice(0, -1));
            }
          }}
          onBlur={() => {
            if (text !== "") add(text);
          }}
        />
        <datalist id={listId}>
          {suggestions
            .filter((suggestion) => !values.includes(suggestion))
            .map((suggestion) => (
              <option key={suggestion} value={suggestion} />
            ))}
        </datalist>
      </div>
    </div>
  );
}
