// The Circles block of the settings page: the invitations that wait for an answer, one card per
// circle, and the buttons that start a family or a circle of friends. Join, Decline, Take back,
// Invite and the first load run one at a time through one runner, which loads the circles again
// after every command, whether it failed or not.
import { useEffect, useRef, useState } from "react";
import { appApi, type ServerInfo } from "../api";
import { currentLanguage, translate, translateError, translatePlural } from "../i18n";
import { Icon } from "../library/Icon";
import { errorText } from "../native";
import { CircleCard } from "./CircleCard";
import { CircleDialogView, type CircleDialog } from "./CircleDialogs";
import { familySize, inFamily, isFamily, readCirclesAnswer, type CirclesAnswer, type Invitation } from "./circleFacts";

export interface CirclesSectionProps {
  server: ServerInfo;
}

/** The block's runner: one command at a time, then the circles again. */
function useCirclesRunner() {
  const running = useRef(false);
  const live = useRef(true);
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<CirclesAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = async () => {
    const loaded = readCirclesAnswer(await appApi.circles());
    if (live.current) setAnswer(loaded);
  };

  /** Runs the command, if any, and then loads the circles; the command's answer, or null when either failed or another ran. */
  const run = async <T,>(command?: () => Promise<T>): Promise<{ value: T | undefined } | null> => {
    if (running.current) return null;
    running.current = true;
    setBusy(true);
    setError(null);
    let failure: string | null = null;
    let value: T | undefined;
    if (command) {
      try {
        value = await command();
      } catch (caught) {
        failure = errorText(caught);
      }
    }
    try {
      await load();
    } catch (caught) {
      failure ??= errorText(caught);
    }
    running.current = false;
    if (live.current) {
      setError(failure);
      setBusy(false);
    }
    return failure === null ? { value } : null;
  };

  return { busy, answer, error, run, load };
}

export function CirclesSection({ server }: CirclesSectionProps) {
  const { busy, answer, error, run, load } = useCirclesRunner();
  const [dialog, setDialog] = useState<CircleDialog | null>(null);

  useEffect(() => {
    void run();
    // The block loads once each time it is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (answer === null) {
    return error === null ? (
      <p className="hint">{translate("Looking for your circles...")}</p>
    ) : (
      <p className="dialog-error" role="alert">
        {translateError(error)}
      </p>
    );
  }

  const family = inFamily(answer);
  const close = () => setDialog(null);

  return (
    <div className="circles-block">
      {error !== null && (
        <p className="dialog-error" role="alert">
          {translateError(error)}
        </p>
      )}
      {answer.invitations.length > 0 && (
        <ul className="circle-invitations" aria-label={translate("Invitations")}>
          {answer.invitations.map((invitation) => (
            <InvitationEntry
              key={invitation.id}
              invitation={invitation}
              busy={busy}
              blocked={family && isFamily(invitation.kind)}
              onJoin={() => void run(() => appApi.acceptInvitation(invitation.id))}
              onDecline={() => void run(() => appApi.declineInvitation(invitation.id))}
            />
          ))}
        </ul>
      )}
      {answer.circles.map((circle) => (
        <CircleCard
          key={circle.id}
          circle={circle}
          busy={busy}
          onInvite={async (email) => {
            const done = await run(() => appApi.inviteToCircle(circle.id, email, currentLanguage()));
            return done === null ? null : done.value === true;
          }}
          onTakeBack={(invite) => void run(() => appApi.takeBackInvite(circle.id, invite))}
          onRename={() => setDialog({ kind: "rename", circle })}
          onRemove={(member) => setDialog({ kind: "remove", circle, member })}
          onEndOrLeave={() => setDialog({ kind: circle.owner ? "end" : "leave", circle })}
        />
      ))}
      {answer.circles.length === 0 && answer.invitations.length === 0 && <p>{translate("You are not in a circle yet.")}</p>}
      <div className="settings-buttons">
        {!family && (
          <button type="button" disabled={busy} onClick={() => setDialog({ kind: "start", circleKind: "family" })}>
            <Icon name="plus" size={16} />
            <span>{translate("Start a family")}</span>
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => setDialog({ kind: "start", circleKind: "friends" })}>
          <Icon name="plus" size={16} />
          <span>{translate("Start a circle of friends")}</span>
        </button>
      </div>
      {dialog && <CircleDialogView dialog={dialog} familySize={familySize(server)} commands={appApi} reload={load} onClose={close} />}
    </div>
  );
}

function InvitationEntry(props: { invitation: Invitation; busy: boolean; blocked: boolean; onJoin(): void; onDecline(): void }) {
  const { invitation, busy, blocked } = props;
  const values = { email: invitation.from, name: invitation.name };
  return (
    <li className="circle-invitation" data-cloth={isFamily(invitation.kind) ? "family" : "friends"}>
      <p>
        {isFamily(invitation.kind)
          ? translate("{email} invites you to their family, {name}.", values)
          : translate("{email} invites you to {name}, a circle of friends.", values)}
      </p>
      <small>{translatePlural("{n} person in it|{n} people in it", invitation.members)}</small>
      <div className="settings-buttons">
        <button type="button" className="primary" disabled={busy || blocked} onClick={props.onJoin}>
          {translate("Join")}
        </button>
        <button type="button" disabled={busy} onClick={props.onDecline}>
          {translate("Decline")}
        </button>
      </div>
      {blocked && <p className="hint">{translate("You are already in a family. Leave it first to join another.")}</p>}
    </li>
  );
}
