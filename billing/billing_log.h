// The billing log: one line per run that produced a report, appended to
// "QGLog.Txt" in the data directory when the system options ask for it.
// The file is never read or truncated here; lines end in a carriage return
// and a line feed.
#ifndef BILLING_BILLING_LOG_H
#define BILLING_BILLING_LOG_H

#include <string>

namespace cv {

inline constexpr char kBillingLogName[] = "QGLog.Txt";

// The values of one log line, as the run has them at its end.
struct BillingLogEntry {
  std::string BillDate;     // CV file date of the run (a list run: the last
                            // matter's billing date)
  std::string StationId;    // two-character workstation id
  std::string RunDateText;  // the run's date as a short display date
  // The 48-character workstation name of the last page heading printed.
  std::string WorkstationName;
  // First and highest invoice numbers the invoice counter gave out during
  // the run; empty when it gave none.
  std::string FirstInvoice;
  std::string LastInvoice;
};

// The line without its line break: "%-6s%-2.2s%-10.10s%-2.2s%-48.48s%-17s"
// of the bill date, station id, run date, station id again, workstation
// name and trim(first) + "-" + trim(last invoice). An empty last invoice
// reads as the first.
std::string BillingLogLine(const BillingLogEntry& entry);

// Appends the line for `entry` to `data_dir` + "\QGLog.Txt", creating the
// file when it does not exist. Raises cv::Abort when the file cannot be
// created or written (for example a read-only data directory).
void WriteBillingLog(const std::string& data_dir, const BillingLogEntry& entry);

}  // namespace cv

#endif  // BILLING_BILLING_LOG_H
