// The note that newer tolino readers do not show up as a drive, with the way around it.
import { translate } from "../i18n";
import { tolinoHelpUrl } from "./deliveryAddresses";
import { OpenLinkButton } from "./OpenLinkButton";
import { tolinoHintText } from "./readers";

export function TolinoHint() {
  return (
    <p className="hint tolino-hint">
      {translate(tolinoHintText)} <OpenLinkButton url={tolinoHelpUrl}>{translate("How that works")}</OpenLinkButton>
    </p>
  );
}
