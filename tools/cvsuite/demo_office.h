// A realistic law office for tests, the demo billing run and benchmarks.
//
// BuildDemoOffice composes every record of a data directory in memory:
// employees, clients and their matters with addresses and attorneys, a year
// of fees and costs, earlier billings with their payments and adjustments,
// unapplied payments, retainer funds, narrative and group codes, billing
// terms and the header records. The office is a function of its options
// alone: the same seed and size give the same records, byte for byte.
//
// Every size contains the rule matters (RuleMatters()): at least one matter
// for each billing rule the billing generator applies, built so that a run
// with DemoRun() parameters shows the rule. The sizes differ in the number
// of ordinary matters around them.
#ifndef TOOLS_CVSUITE_DEMO_OFFICE_H
#define TOOLS_CVSUITE_DEMO_OFFICE_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record_text.h"

namespace cv::suite {

enum class OfficeSize { kSmall, kMedium, kLarge };

// "small", "medium", "large" -> size; false for anything else.
bool ParseOfficeSize(std::string_view text, OfficeSize* size);
const char* ToString(OfficeSize size);

struct DemoOptions {
  OfficeSize size = OfficeSize::kSmall;
  uint64_t seed = 1;
  // Payments are spread over several billings category by category
  // (system option CatXInv) instead of paying one billing at a time.
  bool spread_payments = false;
};

// The dates of the demo office and of the billing run it is made for.
struct DemoRun {
  Day history_start;  // first day of recorded activity
  Day bill_date;      // billing date of the demo run
  Day tran_from;      // first transaction date the run bills
  Day tran_to;        // last transaction date the run bills
  // Range of the run: every matter up to this key, which leaves out the
  // duplicate-date matter that sorts last (it ends a run that reaches it).
  std::string range_end;
};
DemoRun DemoRunDates();

// One matter that shows a billing rule.
struct RuleMatter {
  std::string id;           // short tag, e.g. "threshold-U-below"
  std::string client_code;  // 7 characters, blank-padded
  std::string case_suffix;  // as typed ("1"); stored right-justified
  std::string rule;         // the rule, in words
  std::string expect;       // what the demo run does with the matter

  // "CLIENT-SUFFIX" as people write it, e.g. "ACOS001-1".
  std::string Display() const;
  // The 14-character matter key (client code + suffix right-justified).
  std::string Key() const;
};

// The rule matters of every demo office, in matter-key order.
const std::vector<RuleMatter>& RuleMatters();

// Records of a data directory, by file name (names of suite_catalogue.h).
// Records are complete, bytes 1-4 zero (numbered on insert).
struct Office {
  std::map<std::string, std::vector<std::string>> records;

  int employees = 0;
  int clients = 0;
  int matters = 0;
  int64_t fee_transactions = 0;   // fees and costs in Fee.cf
  int64_t bill_transactions = 0;  // billings, payments, adjustments, transfers
};

Office BuildDemoOffice(const DemoOptions& options);

// Records every new data directory starts with: the invoice and sequence
// header records, the system options, the standard billing terms, the
// general-ledger control record. `invoice` and `sequence` are the last
// numbers handed out.
void AddStartRecords(Office* office, int invoice = 0, int sequence = 0);

// The invoice number header record of Fee.cf and the sequence number header
// record of TrDesc.cf holding the last number handed out.
std::string InvoiceHeaderRecord(int last_invoice);
std::string SequenceHeaderRecord(int last_sequence);
// The system options record as `cvsuite init` writes it.
std::string SystemOptionsRecord(bool spread_payments);
// A billing terms record. Rates are texts as the terms file holds them
// ("1.5"); `key` is the 4-character key ("###2" or format + "2").
struct BillingTerms {
  std::string key;
  std::string description;
  std::string finance_rate;
  std::string finance_minimum;
  std::string finance_days;
  std::string sales_tax_rate;
  bool compound = false;
  std::string transfer_narrative;
};
std::string BillingTermsRecord(const BillingTerms& terms);
// The standard terms "###2" of a new data directory.
BillingTerms StandardTerms();
// The general-ledger control record "    B" with `switches` (40 characters;
// blank is off).
std::string GlControlRecord(std::string_view switches);
// Switches of a new data directory: billings, payments, adjustments and
// retainer transfers posted, with and without an invoice number.
std::string DefaultGlSwitches();

// A workstation names record.
std::string WorkstationRecord(std::string_view number, std::string_view name);

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_DEMO_OFFICE_H
