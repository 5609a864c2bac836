// Borrowed books have no record in the library. The page gives each loan a negative local id,
// used both as the made-up book's id and as the file id under which the borrowed EPUB is open.
// The ids live as long as the page; a reload starts over.

export type LoanId = string | number;

const loanByLocalId = new Map<number, LoanId>();
const localIdByLoan = new Map<LoanId, number>();

/** The local id of a loan: the one it already has, else the next of -1, -2, -3, ... */
export function localBookId(loan: LoanId): number {
  const known = localIdByLoan.get(loan);
  if (known !== undefined) return known;
  const id = -(loanByLocalId.size + 1);
  loanByLocalId.set(id, loan);
  localIdByLoan.set(loan, id);
  return id;
}

/** The loan behind a borrowed book's local id, or undefined for a library book. */
export function loanOfLocalId(id: number): LoanId | undefined {
  return loanByLocalId.get(id);
}
