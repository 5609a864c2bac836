// The settings page: a column of titled sections in a fixed order over the library shelf.
// Sections of later subsystems keep their place and title here until their panels come.
import { useEffect, useRef, useState } from "react";
import { AccountBox } from "../account/AccountBox";
import { CirclesSection } from "../circles/CirclesSection";
import { appApi, defaultServerInfo, type Account, type Book, type KindleSettings, type LibraryInfo, type ServerInfo, type SyncStatus, type UpdateInfo } from "../api";
import { appearanceLabels, appearanceOrder, readAppearance, saveAppearance, type Appearance } from "../appearance/appearance";
import { currentLanguage, languageNames, shortcutText, translate, translateError, type Language } from "../i18n";
import { errorText } from "../native";
import { Icon } from "../library/Icon";
import { RemovedBooksList } from "../library/RemovedBooksList";
import { LookPanel } from "../reader/view";
import { fontFamilies, loadLook, paperColours, saveLook, type ReaderLook } from "../reader/view/look";
import { keepHeroUnderToolbar } from "../frame/stickyHero";
import { LegalLinks } from "./LegalLinks";
import { SettingsSection } from "./SettingsSection";
import { librarySizeLine } from "./settingsFacts";
import { readLastBackup } from "../backup/lastBackup";
import { DeliverySection } from "../delivery/DeliverySection";

export interface SettingsPageProps {
  account?: Account | null;
  onAccount?(account: Account | null): void;
  server?: ServerInfo;
  onServer?(server: ServerInfo): void;
  sync?: SyncStatus;
  books: readonly Book[];
  busy: boolean;
  update: UpdateInfo | null;
  sources?: { available: boolean; message: string | null } | null;
  onClose(): void;
  onLanguage(code: string): void;
  onUpdate(): void;
  onFound?(update: UpdateInfo | null): void;
  onImportCalibre(): void;
  onBackUp?(): void;
  onRestoreLibrary?(): void;
  onError(text: string): void;
  onRestore(uuids: string[]): Promise<unknown>;
  onSaveKindle?(settings: KindleSettings, password: string): Promise<unknown>;
}

export interface SettingsApi {
  libraryInfo: typeof appApi.libraryInfo;
  checkUpdate: typeof appApi.checkUpdate;
  showLibraryFolder: typeof appApi.showLibraryFolder;
}

export const keyboardTable: readonly [string, string][] = [
  ["⌘F", "Search"],
  ["⌘O", "Add books"],
  ["⌘A", "Select all books shown"],
  ["⌘E", "Edit the open book"],
  ["⌘,", "Settings"],
  ["← →", "Previous or next book or page"],
  ["⌘+ ⌘\u2212", "Text size while reading"],
  ["Esc", "Close or go back"],
];

const paperBackgrounds: Record<ReaderLook["paper"], string> = { paper: "#fbf8f1", white: "#ffffff", night: "#1d1c1a" };

export function SettingsPage(props: SettingsPageProps & { api?: SettingsApi }) {
  const api = props.api ?? appApi;
  const [appearance, setAppearance] = useState<Appearance>(readAppearance);
  const [look, setLook] = useState<ReaderLook>(loadLook);
  const [info, setInfo] = useState<LibraryInfo | null>(null);
  const [check, setCheck] = useState<"now" | "newest" | null>(null);
  const [found, setFound] = useState<UpdateInfo | null>(null);
  const live = useRef(true);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    live.current = true;
    api.libraryInfo().then(
      (answer) => live.current && setInfo(answer),
      (failure) => live.current && latest.current.onError(errorText(failure)),
    );
    return () => {
      live.current = false;
    };
  }, [api]);

  const chooseAppearance = (next: Appearance) => {
    const before = appearance;
    setAppearance(next);
    saveAppearance(next).catch((failure) => {
      setAppearance(before);
      props.onError(errorText(failure));
    });
  };

  const checkForUpdates = () => {
    setCheck("now");
    api.checkUpdate().then(
      (answer) => {
        if (!live.current) return;
        setFound(answer);
        props.onFound?.(answer);
        setCheck("newest");
      },
      (failure) => {
        if (!live.current) return;
        setCheck(null);
        props.onError(translate("Could not check for updates: {reason}", { reason: translateError(errorText(failure)) }));
      },
    );
  };

  const update = props.update ?? found;
  const server = props.server;
  const backup = readLastBackup();
  const language = currentLanguage();

  return (
    <div className="settings-page" onScroll={(event) => keepHeroUnderToolbar(event.currentTarget)}>
      <div className="toolbar" data-drag-region="">
        <button type="button" aria-label={translate("Close settings")} title={translate("Close settings (Esc)")} onClick={props.onClose}>
          <Icon name="close" />
        </button>
      </div>
      <div className="settings-column">
        <header className="view-header board compact" data-drag-region="">
          <h1>{translate("Settings")}</h1>
        </header>
        <SettingsSection
          title={translate("Lekta Account")}
          hint={
            server === undefined
              ? undefined
              : translate(
                  server.billing
                    ? "Keeps your library on Lekta's server, the same on your devices and in your browser. The rest of Lekta works without one."
                    : "Keeps your library the same on your devices, through your own server.",
                )
          }
        >
          {server === undefined ? (
            <p className="hint">{translate("Looking for your account...")}</p>
          ) : (
            <AccountBox
              account={props.account}
              onAccount={(account) => props.onAccount?.(account)}
              server={server}
              onServer={(next) => props.onServer?.(next)}
              sync={props.sync ?? { state: "unavailable" }}
            />
          )}
        </SettingsSection>
        {props.account != null && server?.circles ? (
          <SettingsSection
            title={translate("Circles")}
            hint={translate("Family and friends on {name}, who share and lend each other books. Only people with an account there can join.", { name: server.name })}
          >
            <CirclesSection server={server} />
          </SettingsSection>
        ) : null}
        <SettingsSection title={translate("General")}>
          <label className="settings-field">
            <span>{translate("Language")}</span>
            <select value={language} disabled={props.busy} onChange={(event) => props.onLanguage(event.target.value)}>
              {(Object.keys(languageNames) as Language[]).map((code) => (
                <option key={code} value={code}>
                  {languageNames[code]}
                </option>
              ))}
            </select>
          </label>
          <div className="settings-field">
            <span id="appearance-label">{translate("Appearance")}</span>
            <div className="segmented" role="group" aria-labelledby="appearance-label">
              {appearanceOrder.map((choice) => (
                <button key={choice} type="button" aria-pressed={choice === appearance} onClick={() => chooseAppearance(choice)}>
                  {translate(appearanceLabels[choice])}
                </button>
              ))}
            </div>
          </div>
        </SettingsSection>
        <SettingsSection title={translate("Reading books")} hint={translate("How the text looks when you read in Lekta.")}>
          <LookPanel
            look={look}
            onChange={(next) => {
              setLook(next);
              saveLook(next);
            }}
          />
          <p
            className="look-sample"
            data-paper={look.paper}
            style={{
              background: paperBackgrounds[look.paper],
              color: paperColours[look.paper].ink,
              fontFamily: fontFamilies[look.font] ?? undefined,
              fontSize: `${16 * look.scale}px`,
            }}
          >
            {translate("The lamp was still lit when she turned the last page, and for a while nobody in the house said a word.")}
          </p>
        </SettingsSection>
        <SettingsSection id="e-reader" title={translate("E-reader")} hint={translate("Where Lekta sends your books, and how.")}>
          {props.onSaveKindle && (
            <DeliverySection server={server ?? defaultServerInfo} email={props.account?.email ?? null} busy={props.busy} onSave={props.onSaveKindle} />
          )}
        </SettingsSection>
        <SettingsSection title="Calibre">
          {props.sources !== undefined && (
            <p className={props.sources && !props.sources.available ? "dialog-error" : "hint"}>
              {props.sources === null
                ? translate("Checking for Calibre...")
                : props.sources.available
                  ? translate("Calibre is installed. Lekta uses it to look up metadata and covers.")
                  : translateError(props.sources.message ?? "")}
            </p>
          )}
          <button type="button" disabled={props.busy} onClick={props.onImportCalibre}>
            <Icon name="import" size={16} />
            <span>{translate("Import a Calibre library...")}</span>
          </button>
          <p className="hint">{translate("Copies your books, covers and their details into Lekta. Your Calibre library is not changed.")}</p>
        </SettingsSection>
        <SettingsSection title={translate("Library")} hint={translate("Your books, covers and edits are all in this folder. Include it in your backups.")}>
          <p>{librarySizeLine(props.books)}</p>
          {info?.folder && (
            <p className="settings-folder">
              <code>{info.folder}</code>
              <button type="button" onClick={() => api.showLibraryFolder().catch((failure) => props.onError(errorText(failure)))}>
                <Icon name="shelf" size={16} />
                <span>{translate("Open the folder")}</span>
              </button>
            </p>
          )}
        </SettingsSection>
        <SettingsSection title={translate("Backup")} hint={translate("One ZIP file with all your books, covers, ratings, reading places and collections.")}>
          <p className="backup-state">
            {backup
              ? translate("Last backup: {date}", { date: new Intl.DateTimeFormat(language, { dateStyle: "long" }).format(backup) })
              : translate("Not backed up yet on this computer.")}
          </p>
          <div className="backup-actions">
            <button type="button" className="primary" disabled={props.busy || props.books.length === 0 || !props.onBackUp} onClick={props.onBackUp}>
              {translate("Back up...")}
            </button>
            <button type="button" disabled={props.busy || !props.onRestoreLibrary} onClick={props.onRestoreLibrary}>
              {translate("Restore a backup...")}
            </button>
          </div>
          <p className="hint">
            {translate("Keep it on another disk or in a cloud folder. Restoring adds the books that are missing here and leaves the others as they are.")}
          </p>
        </SettingsSection>
        <SettingsSection title={translate("Removed books")} hint={translate("Bring back a book with its details, file and place in collections.")}>
          <RemovedBooksList books={props.books} busy={props.busy} onRestore={props.onRestore} onError={props.onError} />
        </SettingsSection>
        <SettingsSection title={translate("Keyboard")}>
          <dl className="keyboard-table">
            {keyboardTable.map(([keys, description]) => (
              <div key={keys}>
                <dt>
                  <kbd>{shortcutText(keys)}</kbd>
                </dt>
                <dd>{translate(description)}</dd>
              </div>
            ))}
          </dl>
        </SettingsSection>
        {info && (
          <p className="version-line">
            <span>{translate("Lekta, version {version}", { version: info.version })}</span>{" "}
            {update ? (
              <button type="button" disabled={props.busy} onClick={props.onUpdate}>
                {translate("Update to {version}", { version: update.version })}
              </button>
            ) : (
              <button type="button" disabled={check === "now"} onClick={checkForUpdates}>
                {translate(check === "now" ? "Checking..." : "Check for updates")}
              </button>
            )}{" "}
            {update?.by_itself && <span>{translate("Or just close Lekta: the next start is the new version.")}</span>}
            {!update && check === "newest" && <span role="status">{translate("Lekta is up to date.")}</span>}
          </p>
        )}
        <p className="about-line">
          <LegalLinks />
        </p>
      </div>
    </div>
  );
}
