// Places a library's names in the shelf's name order on a thread of its own, so that the first
// sort by a name after start-up does not spend a third of a second of the page's thread on it.
import { collationOf, nameCollation, type NameOrderAnswer, type NameOrderRequest } from "./nameOrder";
import { placeTexts } from "./shelfOrder";

self.onmessage = (event: MessageEvent<NameOrderRequest>) => {
  const collator = new Intl.Collator(undefined, nameCollation);
  const answer: NameOrderAnswer = { ...placeTexts(event.data.names, collator.compare), collation: collationOf(collator) };
  self.postMessage(answer, { transfer: [answer.places.buffer] });
};
