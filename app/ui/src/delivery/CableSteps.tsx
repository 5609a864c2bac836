// How books reach an e-reader other than a Kindle: by its USB cable, in three steps.
import type { ReaderKind } from "../api";
import { platform, translate } from "../i18n";
import { OpenLinkButton } from "./OpenLinkButton";
import { supportAddress, supportMailUrl } from "./deliveryAddresses";
import { readerHint, readerName } from "./readers";
import { TolinoHint } from "./TolinoHint";

export function CableSteps({ reader }: { reader: ReaderKind }) {
  const name = readerName(reader);
  return (
    <div className="delivery-panel">
      <ol className="delivery-steps">
        <li>
          <strong>{translate("Connect it to this computer with its USB cable")}</strong>
          <p className="hint">{readerHint(reader)}</p>
          {reader === "tolino" && <TolinoHint />}
        </li>
        <li>
          <strong>{translate("Send books from Lekta")}</strong>
          <p className="hint">
            {translate("They are copied into its folder Books, with the titles and covers you see in Lekta.")}
            {platform === "mac" && " " + translate("macOS asks once whether Lekta may use the drive. Allow it.")}
          </p>
        </li>
        <li>
          <strong>{translate("Eject it before you pull the cable")}</strong>
          <p className="hint">{translate("Lekta offers that when the books are copied.")}</p>
        </li>
      </ol>
      <p>{translate("This is free and needs no account. Nothing goes over the internet.")}</p>
      <p className="hint">
        {translate("Sending by cable is new. If it does not work with your e-reader, please tell us.")}{" "}
        <OpenLinkButton url={supportMailUrl(`Lekta: ${name || "e-reader"}`)} shown={supportAddress}>
          {supportAddress}
        </OpenLinkButton>
      </p>
    </div>
  );
}
