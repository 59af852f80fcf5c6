// Auditing a data directory: the invariants a billing run keeps between the
// fee file (Fee.cf), the bill file (Bill.cf) and the number headers
// (Fee.cf's invoice header, TrDesc.cf's sequence header).
//
// The audit only reads. Each check has a short name that every violation
// line carries; README.md says what each check means and which records it
// leaves out by design.
#ifndef TOOLS_CVSUITE_AUDIT_H
#define TOOLS_CVSUITE_AUDIT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record_text.h"

namespace cv::suite {

// Names of the checks, as the violation lines print them.
inline constexpr char kCheckFeeInvoice[] = "fee-invoice";
inline constexpr char kCheckBillingAmounts[] = "billing-amounts";
inline constexpr char kCheckDuplicateInvoice[] = "duplicate-invoice";
inline constexpr char kCheckDuplicateSequence[] = "duplicate-sequence";
inline constexpr char kCheckInvoiceHeader[] = "invoice-header";
inline constexpr char kCheckSequenceHeader[] = "sequence-header";
inline constexpr char kCheckApplicationBilling[] = "application-billing";
inline constexpr char kCheckApplicationSign[] = "application-sign";
inline constexpr char kCheckPaidBillingOpen[] = "paid-billing-open";
inline constexpr char kCheckUnappliedCredit[] = "unapplied-credit";
inline constexpr char kCheckBillingDate[] = "billing-date";

struct AuditOptions {
  // Compare each generated billing's fee and cost amounts with the
  // transactions marked with its invoice. Off for data billed in AGER mode,
  // where a billing holds the last transaction's amounts only.
  bool check_amounts = true;
  // When set, no billing may be dated after this day.
  std::optional<Day> bill_date;
};

struct Violation {
  std::string check;  // one of the kCheck names
  std::string text;   // the records involved, for people
};

struct AuditResult {
  int64_t fee_records = 0;   // fee and cost transactions read
  int64_t bill_records = 0;  // bill file records read
  std::vector<Violation> violations;
};

// Audits the data directory `dir`. Raises cv::Abort when one of the three
// files cannot be read.
AuditResult AuditDataDirectory(const std::string& dir, const AuditOptions& options);

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_AUDIT_H
