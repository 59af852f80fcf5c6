// LEDES 1998B e-billing files: writing the invoices a billing run made, and
// checking a file from any source before it is sent.
//
// A LEDES 1998B file is text: the line "LEDES1998B[]", the line of the 24
// field names, then one line per line item; fields are separated by "|" and
// every line ends in "[]". Dates are YYYYMMDD, amounts have two decimals and
// no thousands separators. Every line repeats its invoice's fields (date,
// number, client, matter, total, billing period), and an invoice's
// INVOICE_TOTAL is the sum of its LINE_ITEM_TOTAL.
//
// The export reads the billing record of each invoice (Bill.cf), the fee and
// cost transactions marked with its number (Fee.cf) and their descriptions
// (TrDesc.cf), the matter and client (YCase.cf, YClient.cf) and the
// timekeepers (YEmpl.cf). The amounts of the billing that are no fee or cost
// transaction are invoice-level adjustment lines (README.md says which).
#ifndef TOOLS_CVSUITE_LEDES_H
#define TOOLS_CVSUITE_LEDES_H

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "record_text.h"

namespace cv::suite::ledes {

inline constexpr char kFirstLine[] = "LEDES1998B";
inline constexpr int kFieldCount = 24;
// The field names in file order.
extern const std::array<const char*, kFieldCount> kFieldNames;

// Field positions (0-based) in a line item.
enum FieldIndex : int {
  kInvoiceDate, kInvoiceNumber, kClientId, kLawFirmMatterId, kInvoiceTotal,
  kBillingStartDate, kBillingEndDate, kInvoiceDescription, kLineItemNumber, kType,
  kUnits, kAdjustmentAmount, kLineItemTotal, kLineItemDate, kTaskCode, kExpenseCode,
  kActivityCode, kTimekeeperId, kLineItemDescription, kLawFirmId, kUnitCost,
  kTimekeeperName, kTimekeeperClassification, kClientMatterId,
};

// The line ending of every line; the writer follows it with CR LF.
inline constexpr char kLineEnd[] = "[]";

// Installation settings (\Software\Halvard\Corvanta\Host) the export reads:
// the law firm's identifier on every line (usually its tax identification
// number), and the employee codes of the partners (comma- or
// blank-separated), whose classification is PT instead of AS.
inline constexpr char kLawFirmIdSetting[] = "LedesLawFirmId";
inline constexpr char kPartnersSetting[] = "LedesPartners";

struct ExportOptions {
  // The invoices to write, in this order; or, when empty, every billing
  // dated `bill_date` (of client `client` when not empty) in invoice order.
  std::vector<std::string> invoices;
  std::optional<Day> bill_date;
  std::string client;
  std::string law_firm_id;          // required
  std::set<std::string> partners;   // employee codes
};

struct ExportResult {
  std::string text;  // the whole file
  int invoices = 0;
  int line_items = 0;
};

// Writes the LEDES 1998B file of the invoices that `options` selects from
// the data directory `dir`. Raises cv::Abort when a file cannot be read,
// when an invoice has no billing (or two), when no billing is selected or
// the law-firm identifier is missing.
ExportResult ExportInvoices(const std::string& dir, const ExportOptions& options);

// `text` as one field of a line: "|" becomes "/", line breaks, tabs and
// other control characters become blanks, "[]" becomes "[ ]", runs of
// blanks become one and the ends are trimmed.
std::string CleanField(std::string_view text);

// "1234.50", "-0.05": hundredths with two decimals, no separators.
std::string Amount(int64_t hundredths);

struct Fault {
  int line = 0;  // 1-based line of the file
  std::string text;
};

struct CheckResult {
  int line_items = 0;
  int invoices = 0;
  std::vector<Fault> faults;  // in line order
};

// Checks `content` as a LEDES 1998B file: the two header lines, 24 fields
// and the "[]" ending on every line, required fields, dates, amounts and
// numbers, the fee and expense arithmetic (units x unit cost + adjustment,
// within a cent), the invoice fields repeated alike on each line of an
// invoice and every invoice's total against its line items.
CheckResult CheckFile(std::string_view content);

}  // namespace cv::suite::ledes

#endif  // TOOLS_CVSUITE_LEDES_H
