export { appApi, type AppApi, type Bytes } from "./appApi";
export { localBookId, type LoanId } from "./localIds";
export { bookUrl, coverUrl } from "./urls";
export { defaultServerInfo } from "./server";
export { statusOrder, statusLabels } from "./status";
export type * from "./types";
export type * from "./delivery";
