// The circles answer as the page reads it, and what the circle screens work out of it.
import type { ServerInfo } from "../api";

export interface CircleMember {
  id: string;
  email: string;
  you?: boolean;
  owner?: boolean;
}

export interface CircleInvite {
  id: string;
  email: string;
}

export interface Circle {
  id: string;
  kind: string;
  name: string;
  owner?: boolean;
  size?: number;
  members?: CircleMember[];
  invites?: CircleInvite[];
}

export interface Invitation {
  id: string;
  kind: string;
  name: string;
  from: string;
  members: number;
}

export interface CirclesAnswer {
  circles: Circle[];
  invitations: Invitation[];
}

/** The most people a family holds when the server does not say. */
export const defaultFamilySize = 5;

/** The answer of `circles` with its lists always there; whatever else it is, it lists nothing. */
export function readCirclesAnswer(answer: unknown): CirclesAnswer {
  const value = (answer ?? {}) as { circles?: unknown; invitations?: unknown };
  return {
    circles: Array.isArray(value.circles) ? (value.circles as Circle[]) : [],
    invitations: Array.isArray(value.invitations) ? (value.invitations as Invitation[]) : [],
  };
}

/** Every kind but "family" is shown as a circle of friends. */
export const isFamily = (kind: string): boolean => kind === "family";

export const inFamily = (answer: CirclesAnswer): boolean => answer.circles.some((circle) => isFamily(circle.kind));

export const membersOf = (circle: Circle): CircleMember[] => circle.members ?? [];
export const invitesOf = (circle: Circle): CircleInvite[] => circle.invites ?? [];

/** Members and open invites together fill the circle's places. */
export const isFull = (circle: Circle): boolean => membersOf(circle).length + invitesOf(circle).length >= (circle.size ?? 0);

/**
 * The family size offered when a family is started. The native side writes 0 for a server
 * whose description has none, so 0 counts as not said as well: no family holds nobody.
 */
export const familySize = (server: ServerInfo | undefined): number => server?.family_size || defaultFamilySize;

/** A member's name, wherever one is shown: the e-mail address before its first at sign. */
export const memberName = (email: string): string => email.split("@")[0];
