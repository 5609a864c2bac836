// The dialogs of the Circles block: naming a circle (start, rename) and the three that end,
// leave or remove. Each runs its command and then loads the circles again; while that runs the
// dialog shows "Saving...", and a failure of either call keeps it open with the error.
import { useState } from "react";
import { SmallDialog } from "../dialogs/SmallDialog";
import { translate } from "../i18n";
import { isFamily, type Circle, type CircleMember } from "./circleFacts";

export const circleNameLimit = 60;

/** Which dialog the block shows; one at a time. */
export type CircleDialog =
  | { kind: "start"; circleKind: "family" | "friends" }
  | { kind: "rename"; circle: Circle }
  | { kind: "end"; circle: Circle }
  | { kind: "leave"; circle: Circle }
  | { kind: "remove"; circle: Circle; member: CircleMember };

export interface CircleCommands {
  createCircle(kind: string, name: string): Promise<unknown>;
  renameCircle(circle: string, name: string): Promise<unknown>;
  endCircle(circle: string): Promise<unknown>;
  removeFromCircle(circle: string, member: string): Promise<unknown>;
}

export interface CircleDialogProps {
  dialog: CircleDialog;
  familySize: number;
  commands: CircleCommands;
  /** Runs after the dialog's command: loads the circles again; its failure keeps the dialog open. */
  reload(): Promise<void>;
  onClose(): void;
}

export function CircleDialogView({ dialog, familySize, commands, reload, onClose }: CircleDialogProps) {
  const then = (command: () => Promise<unknown>) => async () => {
    await command();
    await reload();
  };
  switch (dialog.kind) {
    case "start": {
      const family = dialog.circleKind === "family";
      const title = translate(family ? "Start a family" : "Start a circle of friends");
      return (
        <CircleNameDialog
          title={title}
          action={translate("Start")}
          kind={dialog.circleKind}
          initial=""
          hint={family ? translate("Up to {n} people, you included, who share the books they choose with each other.", { n: familySize }) : translate("Friends who lend each other books, one reader at a time.")}
          onClose={onClose}
          onSubmit={(name) => then(() => commands.createCircle(dialog.circleKind, name))()}
        />
      );
    }
    case "rename":
      return (
        <CircleNameDialog
          title={translate("Rename {name}", { name: dialog.circle.name })}
          action={translate("Rename")}
          kind={dialog.circle.kind}
          initial={dialog.circle.name}
          onClose={onClose}
          onSubmit={(name) => then(() => commands.renameCircle(dialog.circle.id, name))()}
        />
      );
    case "end":
      return (
        <ConfirmDialog title={translate("End {name}?", { name: dialog.circle.name })} action={translate("End")} onClose={onClose} onSubmit={then(() => commands.endCircle(dialog.circle.id))}>
          {translate("Everyone in it leaves it, and nothing is shared or lent in it any more. Everyone's own books stay theirs.")}
        </ConfirmDialog>
      );
    case "leave": {
      const you = dialog.circle.members?.find((member) => member.you);
      return (
        <ConfirmDialog
          title={translate("Leave {name}?", { name: dialog.circle.name })}
          action={translate("Leave")}
          onClose={onClose}
          onSubmit={then(() => commands.removeFromCircle(dialog.circle.id, you?.id ?? ""))}
        >
          {translate("You no longer see what is shared in it. To come back, you need a new invitation.")}
        </ConfirmDialog>
      );
    }
    case "remove":
      return (
        <ConfirmDialog
          title={translate("Remove {email}?", { email: dialog.member.email })}
          action={translate("Remove")}
          onClose={onClose}
          onSubmit={then(() => commands.removeFromCircle(dialog.circle.id, dialog.member.id))}
        >
          {translate("They no longer see what is shared in {name}. Their own books stay theirs.", { name: dialog.circle.name })}
        </ConfirmDialog>
      );
  }
}

function ConfirmDialog(props: { title: string; action: string; onClose(): void; onSubmit(): Promise<unknown>; children: string }) {
  return (
    <SmallDialog title={props.title} action={props.action} working={translate("Saving...")} danger onClose={props.onClose} onSubmit={props.onSubmit}>
      <p>{props.children}</p>
    </SmallDialog>
  );
}

export interface CircleNameDialogProps {
  title: string;
  action: string;
  /** The circle's kind, which picks the placeholder. */
  kind: string;
  initial: string;
  /** Only when starting a circle. */
  hint?: string;
  onClose(): void;
  onSubmit(name: string): Promise<unknown>;
}

/** The dialog that names a circle: submits the trimmed name, only when there is one. */
export function CircleNameDialog({ title, action, kind, initial, hint, onClose, onSubmit }: CircleNameDialogProps) {
  const [name, setName] = useState(initial);
  const trimmed = name.trim();
  return (
    <SmallDialog title={title} action={action} working={translate("Saving...")} ready={trimmed !== ""} onClose={onClose} onSubmit={() => onSubmit(trimmed)}>
      <label className="field">
        <span>{translate("Name")}</span>
        <input
          type="text"
          required
          maxLength={circleNameLimit}
          placeholder={translate(isFamily(kind) ? "The Smiths" : "Book club")}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
      </label>
      {hint && <p className="hint">{hint}</p>}
    </SmallDialog>
  );
}
