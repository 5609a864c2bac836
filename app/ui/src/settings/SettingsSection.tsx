// One titled section of the settings page.
import { useId, type ReactNode } from "react";

export function SettingsSection(props: { id?: string; title: string; hint?: string; children?: ReactNode }) {
  const heading = useId();
  return (
    <section id={props.id} className="settings-section" aria-labelledby={heading}>
      <h2 id={heading}>{props.title}</h2>
      {props.hint && <p className="hint">{props.hint}</p>}
      {props.children}
    </section>
  );
}
