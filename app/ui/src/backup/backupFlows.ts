// Backing up the library into one ZIP file and restoring such a file, each as one job of the
// frame: the file dialog first, then the command with its progress in the status, then the
// report (the problems in the error toast).
import { appApi } from "../api";
import { sizeText } from "../details/bookFacts";
import type { FrameStore } from "../frame/frameStore";
import { translate, translatePlural } from "../i18n";
import { errorText, openDialog, saveDialog } from "../native";
import { downloadAccountOnlyBooks } from "../sync/downloadAccountOnlyBooks";
import { rememberLastBackup } from "./lastBackup";

export interface BackupApi {
  backUp: typeof appApi.backUp;
  restoreLibrary: typeof appApi.restoreLibrary;
  onBackupProgress: typeof appApi.onBackupProgress;
  downloadBook: typeof appApi.downloadBook;
  saveDialog: typeof saveDialog;
  openDialog: typeof openDialog;
}

const nativeApi: BackupApi = { ...appApi, saveDialog, openDialog };

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** The name the save dialog proposes: "Lekta 2026-12-15.zip" for the given local day. */
export function backupFileName(day: Date): string {
  return `Lekta ${day.getFullYear()}-${twoDigits(day.getMonth() + 1)}-${twoDigits(day.getDate())}.zip`;
}

/** A heading over the problem lines; the error toast translates each line for itself. */
function problemList(heading: string, problems: readonly string[]): string | null {
  return problems.length > 0 ? [translate(heading), ...problems].join("\n") : null;
}

/** The part of a job whose status shows its progress: a failure leaves only the error shown. */
async function inProgress(store: FrameStore, work: () => Promise<void>): Promise<void> {
  try {
    await work();
  } catch (failure) {
    store.report(null);
    throw failure;
  }
}

export function backupFlows(store: FrameStore, api: BackupApi = nativeApi) {
  return {
    /** "Back up...": the save dialog, account-only books fetched, then the archive written. */
    runBackup(): Promise<boolean> {
      return store.runAction(async () => {
        const dest = await api.saveDialog({
          title: translate("Save the backup"),
          defaultPath: backupFileName(new Date()),
          filters: [{ name: "ZIP", extensions: ["zip"] }],
        });
        if (!dest) return;
        // One book at a time, so that a failed download passes over only that book; it then
        // goes into the backup as a record without its file.
        for (const book of store.getState().books) {
          await downloadAccountOnlyBooks([book], store, api).catch(() => undefined);
        }
        await inProgress(store, async () => {
          store.report(translate("Backing up..."));
          const unlisten = await api.onBackupProgress(({ done, total }) =>
            store.report(translate("Backing up: {done} of {total} files...", { done: String(done), total: String(total) })),
          );
          const report = await api.backUp(dest).finally(unlisten);
          rememberLastBackup();
          store.report(translatePlural("Backed up {n} book, {size}.|Backed up {n} books, {size}.", report.books, { size: sizeText(report.bytes) }));
          const problems = problemList("Some files are not in the backup:", report.problems);
          if (problems) store.showError(problems);
        });
      });
    },

    /** "Restore a backup...": the open dialog, then the backup merged into the library. */
    runRestore(): Promise<boolean> {
      return store.runAction(async () => {
        const chosen = await api.openDialog({ title: translate("Choose a backup"), filters: [{ name: "Lekta", extensions: ["zip", "json"] }] });
        const path = Array.isArray(chosen) ? chosen[0] : chosen;
        if (!path) return;
        await inProgress(store, async () => {
          store.report(translate("Opening the backup..."));
          const unlisten = await api.onBackupProgress(({ done, total }) =>
            store.report(translate("Restoring: {done} of {total} books...", { done: String(done), total: String(total) })),
          );
          // The views show what the restore added, also when it ended with an error.
          const report = await api
            .restoreLibrary(path)
            .finally(unlisten)
            .then(
              async (report) => {
                await store.reload();
                return report;
              },
              async (failure: unknown) => {
                await store.reload().catch((reloadFailure: unknown) => {
                  throw errorText(failure) + "\n" + errorText(reloadFailure);
                });
                throw failure;
              },
            );
          await store.readKindleSettings();
          let message = translatePlural("{n} book restored.|{n} books restored.", report.added);
          if (report.existing > 0) message += " " + translatePlural("{n} was already in your library.|{n} were already in your library.", report.existing);
          store.report(message);
          const problems = problemList("Some things could not be restored:", report.problems);
          if (problems) store.showError(problems);
        });
      });
    },
  };
}
