// Matters a run skipped: those stopped by the record manager's lock limit,
// shown in the skipped-matters dialog and billed again at once when the
// user asks for it, with the fee file held for the program's sole use; and
// those that already had a billing on the billing date, listed on the
// report as not billed.
//
// Not thread-safe: the run calls it from its one thread, after the walk
// over matters.
#ifndef BILLING_SKIPPED_H
#define BILLING_SKIPPED_H

#include <string>
#include <vector>

namespace cv {

class BillingRun;
class MatterBilling;

enum class SkippedChoice { kExit, kRerun };

// The skipped-matters dialog ("Billing Generator Information"): the
// skipped matters, one lock-skip entry a line (matter code, then the count
// of its billable transactions right-justified in 20), the instructions,
// and the two buttons. Returns the user's choice; closing the window is
// Exit.
class SkippedDialog {
 public:
  virtual ~SkippedDialog() = default;
  virtual SkippedChoice Show(const std::vector<std::string>& case_lines,
                             const std::vector<std::string>& instructions) = 0;
};

// The fourteen lines of the dialog's instructions with `MaxLocks` (the
// most records a matter held when the limit stopped it) and `MaxUnbilled`
// (the highest count of the list) filled in.
std::vector<std::string> SkippedInstructions(int MaxLocks, long MaxUnbilled);

// After the walk: shows the dialog when matters were skipped at the lock
// limit; on Rerun reopens the fee file exclusively ("Unable to obtain a
// lock on Fee.cf. ..." and no rerun when another program has it open) and
// bills each skipped matter again in plain transactions, a list run's
// matter with its own list entry's dates. A count that is not a number
// (a matter whose transactions could not be counted) is shown as it is.
void RerunLockSkipped(BillingRun& run, MatterBilling& engine, SkippedDialog& dialog);

// Prints the matters not billed because they already had a billing on the
// billing date asked for, breaking pages like the rest of the report.
void ReportDateSkipped(BillingRun& run);

}  // namespace cv

#endif  // BILLING_SKIPPED_H
