// One circle in the Circles block: its name and count, the members and open invites, the invite
// form for whoever started it, and the link that ends or leaves it. Names and addresses come
// from other people and are shown as text only.
import { useId, useState, type FormEvent } from "react";
import { translate, translatePlural } from "../i18n";
import { Icon } from "../library/Icon";
import { invitesOf, isFamily, isFull, membersOf, type Circle, type CircleMember } from "./circleFacts";

export interface CircleCardProps {
  circle: Circle;
  busy: boolean;
  /** Invites through the block's runner; answers whether the person was e-mailed, or null when it failed. */
  onInvite(email: string): Promise<boolean | null>;
  onTakeBack(invite: string): void;
  onRename(): void;
  onRemove(member: CircleMember): void;
  /** Ends the circle for its owner, leaves it for everybody else. */
  onEndOrLeave(): void;
}

function memberRole(member: CircleMember): string | null {
  if (member.you && member.owner) return translate("You started it");
  if (member.you) return translate("You");
  if (member.owner) return translate("Started it");
  return null;
}

export function CircleCard({ circle, busy, onInvite, onTakeBack, onRename, onRemove, onEndOrLeave }: CircleCardProps) {
  const heading = useId();
  const [email, setEmail] = useState("");
  const [invited, setInvited] = useState<string | null>(null);
  const family = isFamily(circle.kind);
  const members = membersOf(circle);
  const owner = circle.owner === true;

  const invite = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    const mailed = await onInvite(address);
    if (mailed === null) return;
    setEmail("");
    setInvited(
      translate(mailed ? "Invited {email}. They got an email about it." : "Invited {email}. They see it in Lekta when they log in with that address.", {
        email: address,
      }),
    );
  };

  return (
    <section className="circle-card" data-cloth={family ? "family" : "friends"} aria-labelledby={heading}>
      <header className="circle-head">
        <h3 id={heading}>{circle.name}</h3>
        <span className="circle-count">
          {family
            ? translate("Family: {n} of {size} people", { n: members.length, size: circle.size ?? 0 })
            : translatePlural("Friends: {n} person|Friends: {n} people", members.length)}
        </span>
        {owner && (
          <button type="button" className="link-button" disabled={busy} onClick={onRename}>
            {translate("Rename")}
          </button>
        )}
      </header>
      <ul className="circle-people">
        {members.map((member) => {
          const role = memberRole(member);
          return (
            <li key={member.id}>
              <Icon name="people" size={18} />
              <span className="circle-person">
                <span>{member.email}</span>
                {role && <small>{role}</small>}
              </span>
              {owner && !member.you && (
                <button type="button" aria-label={translate("Remove {email}", { email: member.email })} disabled={busy} onClick={() => onRemove(member)}>
                  {translate("Remove")}
                </button>
              )}
            </li>
          );
        })}
        {invitesOf(circle).map((invite) => (
          <li key={invite.id} className="circle-invite">
            <Icon name="people" size={18} />
            <span className="circle-person">
              <span>{invite.email}</span>
              <small>{translate("Invited")}</small>
            </span>
            <button
              type="button"
              aria-label={translate("Take back the invitation to {email}", { email: invite.email })}
              disabled={busy}
              onClick={() => onTakeBack(invite.id)}
            >
              {translate("Take back")}
            </button>
          </li>
        ))}
      </ul>
      {owner &&
        (isFull(circle) ? (
          <p className="hint">{translate(family ? "The family is full." : "The circle is full.")}</p>
        ) : (
          <form className="circle-invite-form" onSubmit={(event) => void invite(event)}>
            <input
              type="email"
              required
              autoComplete="off"
              placeholder={translate("Their email address")}
              aria-label={translate("Email address to invite")}
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
            <button type="submit" disabled={busy}>
              {translate("Invite")}
            </button>
          </form>
        ))}
      {invited && (
        <p className="circle-invited" role="status">
          {invited}
        </p>
      )}
      <footer className="circle-foot">
        <button type="button" className="link-button danger" disabled={busy} onClick={onEndOrLeave}>
          {translate(owner ? (family ? "End the family..." : "End the circle...") : "Leave...")}
        </button>
      </footer>
    </section>
  );
}
