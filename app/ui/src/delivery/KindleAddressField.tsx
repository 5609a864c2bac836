// The field for the Kindle's e-mail addresses, with where to find them on the Kindle.
import { useId } from "react";
import { translate } from "../i18n";

export function KindleAddressField(props: { value: string; placeholder: string; onChange(text: string): void }) {
  const id = useId();
  const hint = useId();
  return (
    <div className="field">
      <label className="field-title" htmlFor={id}>
        {translate("Kindle email address")}
      </label>
      <small id={hint}>{translate("On the Kindle, under Settings, Your Account")}</small>
      <input
        id={id}
        type="text"
        required
        value={props.value}
        placeholder={props.placeholder}
        aria-describedby={hint}
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}
