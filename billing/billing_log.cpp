/*
 * Builds the one-line, fixed-column billing log record and appends it, ending in a carriage return
 * and line feed, to the log file in the data directory. WriteBillingLog opens the file in binary
 * append mode, writes the line from BillingLogLine, then closes it. It raises Abort if the file
 * cannot be opened or if the write or close fails.
 */
#include "billing/billing_log.h"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "billing/fixed_text.h"
#include "platform/files.h"
#include "records/abort.h"

namespace cv {
namespace {

using fixed_text::Left;
using fixed_text::LeftCut;


// Strips spaces only, not other whitespace, so "    1001" becomes "1001"; empty or all-space text
// gives an empty string.
std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

std::string BillingLogLine(const BillingLogEntry& entry) {
  // With no last invoice the first stands in, so "1001" and "" give "1001-1001"; with both empty
  // the column reads "-".
  const std::string& last =
      entry.LastInvoice.empty() ? entry.FirstInvoice : entry.LastInvoice;
  return Left(entry.BillDate, 6) + LeftCut(entry.StationId, 2) +
         LeftCut(entry.RunDateText, 10) + LeftCut(entry.StationId, 2) +
         LeftCut(entry.WorkstationName, 48) +
         Left(Trim(entry.FirstInvoice) + "-" + Trim(last), 17);
}

void WriteBillingLog(const std::string& data_dir, const BillingLogEntry& entry) {
  const std::string name = data_dir + "\\" + kBillingLogName;
  // Opening for appending creates a missing file empty first.
  std::ofstream out(platform::ResolvePath(name),
                    std::ios::out | std::ios::app | std::ios::binary);
  if (!out.is_open()) {
    throw Abort("Unable to open the billing log " + name + ".");
  }
  out << BillingLogLine(entry) << "\r\n";
  out.close();
  // Close flushes the buffer, so checking the stream after it also catches a write that failed
  // while flushing.
  if (out.fail()) {
    throw Abort("Unable to write the billing log " + name + ".");
  }
}

}  // namespace cv
