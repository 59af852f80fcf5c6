/*
 * Audits a data directory by loading every Fee.cf and Bill.cf record into an Entry and taking the
 * invoice and sequence counters from the header records of Fee.cf and TrDesc.cf. It then runs a
 * fixed series of cross-checks over those vectors. Run sets the order: both files are read before
 * IndexBillings stores pointers into bills_, so bills_ must not grow after indexing. Every check
 * appends Violation entries tagged with its check name to one AuditResult, and no check stops the
 * others. The amount check and the billing-date check run only when AuditOptions asks for them.
 */
#include "audit.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "records/field_info.h"
#include "records/file_structure.h"
#include "packed_reader.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite {

namespace {

// A header record has this byte in every position of its key area: 26 bytes from offset 4 in
// Fee.cf, 9 bytes in TrDesc.cf.
constexpr char kHeaderByte = '\x01';
// Indexed like the Amounts slots; the order matches the PackedReader fields in ReadBillFile.
constexpr const char* kCategoryNames[6] = {"fee",          "direct cost", "indirect cost",
                                           "finance charge", "sales tax", "retainer"};
constexpr int kRetainer = 5;

using Amounts = std::array<int64_t, 6>;

// A record of Fee.cf or Bill.cf with the fields the checks use.
struct Entry {
  // Bytes 4 to 17 of the record; MatterText splits it into 7 and 7.
  std::string matter;  // 14-byte key: client code + right-justified suffix
  char type = ' ';
  char sub = ' ';      // Fee.cf: blank fee, D direct cost, I indirect cost
  char phb = ' ';      // Bill.cf: paid/held code
  std::string date;    // CV file date as stored
  std::string invoice;   // trimmed; "" when blank
  std::string sequence;  // trimmed; "" when blank
  Amounts amounts{};   // Fee.cf: BilAmt in slot 0
};

std::string Money(int64_t cents) {
  // The magnitude is negated in unsigned arithmetic, so even the most negative int64_t does not
  // overflow. For example, -1234 prints "-12.34" and 5 prints "0.05".
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : cents;
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", cents < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

std::string MatterText(const std::string& key) {
  // For example, "SMIT001" followed by "      1" becomes "SMIT001-1".
  return Trim(key.substr(0, 7)) + "-" + Trim(key.substr(7));
}

std::string DateText(const std::string& stored) {
  Day d;
  // A date that does not parse is shown quoted, exactly as stored.
  return Day::ParseFileDate(stored, &d) ? d.Iso() : "\"" + stored + "\"";
}

// Fee entries show their subtype and the single amount. Bill entries show PHB only for billings,
// followed by all six amounts.
std::string Describe(const Entry& e, bool fee_file) {
  std::string text = MatterText(e.matter) + " " + e.type;
  if (fee_file) text += e.sub == ' ' ? "" : std::string(1, e.sub);
  text += " " + DateText(e.date);
  text += " invoice " + (e.invoice.empty() ? std::string("(blank)") : e.invoice);
  text += " sequence " + (e.sequence.empty() ? std::string("(blank)") : e.sequence);
  if (fee_file) return text + " amount " + Money(e.amounts[0]);
  if (e.type == 'B') text += std::string(" PHB \"") + e.phb + "\"";
  text += " [";
  for (int c = 0; c < 6; ++c) text += (c ? " " : "") + Money(e.amounts[c]);
  return text + "]";
}

// The value of a number field (trimmed digits), or nullopt.
std::optional<int64_t> Number(const std::string& trimmed) {
  // Empty text gives nullopt, so a blank field is never a number. At most 18 digits are accepted,
  // which stays below the int64_t limit, so stoll cannot overflow.
  if (trimmed.empty() || trimmed.size() > 18) return std::nullopt;
  for (char c : trimmed) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::stoll(trimmed);
}

class Auditor {
 public:
  Auditor(const std::string& dir, const AuditOptions& options)
      : dir_(dir), options_(options) {}

  AuditResult Run() {
    ReadFeeFile();
    ReadBillFile();
    IndexBillings();
    CheckFees();
    if (options_.check_amounts) CheckAmounts();
    CheckNumbers();
    CheckHeaders();
    CheckApplications();
    CheckUnappliedCredits();
    if (options_.bill_date) CheckBillingDates();
    // The counts leave out Fee.cf's header records, which the read loop skips, and TrDesc.cf,
    // which is read only for its header.
    result_.fee_records = static_cast<int64_t>(fees_.size());
    result_.bill_records = static_cast<int64_t>(bills_.size());
    return std::move(result_);
  }

 private:
  void Report(const char* check, std::string text) {
    result_.violations.push_back(Violation{check, std::move(text)});
  }

  void ReadFeeFile() {
    PackedReader packed({fee::BilAmt});
    for (const std::string& r : ReadRecords(JoinPath(dir_, kFeeFile))) {
      // The counter sits in bytes 30 to 37; if there are several header records, the last one read
      // wins. The optional stays empty when there is none, and CheckHeader reports that.
      if (r.compare(4, 26, std::string(26, kHeaderByte)) == 0) {
        invoice_header_ = Trim(r.substr(30, 8));
        continue;
      }
      Entry e;
      e.matter = r.substr(4, 14);
      // Field positions are 1-based, hence the -1.
      e.type = r[fee::TrType.position - 1];
      e.sub = r[fee::SubType.position - 1];
      e.date = FieldText(r, fee::TrDate);
      e.invoice = Trim(FieldText(r, fee::Invoice));
      e.sequence = Trim(FieldText(r, fee::Sequence));
      // This reader has a single field, so only slot 0 (BilAmt) is filled and the other slots stay
      // zero.
      packed.Read(r, e.amounts.data());
      fees_.push_back(std::move(e));
    }
    for (const std::string& r : ReadRecords(JoinPath(dir_, kTrDescFile))) {
      // TrDesc.cf is scanned only for its header; the counter is bytes 13 to 20.
      if (r.compare(4, 9, std::string(9, kHeaderByte)) == 0) {
        sequence_header_ = Trim(r.substr(13, 8));
      }
    }
  }

  void ReadBillFile() {
    // The order of these fields sets the slot order, which Describe, CheckAmounts and
    // kCategoryNames all rely on.
    PackedReader packed({bill::Fee, bill::DirCst, bill::IndCst, bill::FinChg,
                         bill::SalesTax, bill::Ret});
    for (const std::string& r : ReadRecords(JoinPath(dir_, kBillFile))) {
      Entry e;
      e.matter = r.substr(4, 14);
      e.type = r[bill::TrType.position - 1];
      e.phb = r[bill::PHB.position - 1];
      e.date = FieldText(r, bill::TrDate);
      e.invoice = Trim(FieldText(r, bill::Invoice));
      e.sequence = Trim(FieldText(r, bill::Sequence));
      packed.Read(r, e.amounts.data());
      bills_.push_back(std::move(e));
    }
  }

  void IndexBillings() {
    for (const Entry& b : bills_) {
      // Billings with a blank invoice are never indexed, so BillingOf cannot find them and
      // CheckNumbers never counts them as duplicates. Each list keeps file order.
      if (b.type == 'B' && !b.invoice.empty()) billings_[b.invoice].push_back(&b);
    }
  }

  // The billing of `matter` numbered `invoice`, or null.
  const Entry* BillingOf(const std::string& matter, const std::string& invoice) const {
    // Looks up by invoice, then scans for the matter; when one matter has duplicates, the first in
    // file order is returned.
    auto it = billings_.find(invoice);
    if (it == billings_.end()) return nullptr;
    for (const Entry* b : it->second) {
      if (b->matter == matter) return b;
    }
    return nullptr;
  }

  void CheckFees() {
    for (const Entry& f : fees_) {
      // A fee with a blank invoice has not been billed and is skipped.
      if (f.invoice.empty() || BillingOf(f.matter, f.invoice)) continue;
      Report(kCheckFeeInvoice, Describe(f, true) + ": no billing of the matter has this invoice");
    }
  }

  void CheckAmounts() {
    // (matter, invoice) -> fee, direct cost, indirect cost marked.
    std::map<std::pair<std::string, std::string>, std::array<int64_t, 3>> marked;
    for (const Entry& f : fees_) {
      if (f.invoice.empty()) continue;
      const int category = f.sub == 'D' ? 1 : f.sub == 'I' ? 2 : 0;
      marked[{f.matter, f.invoice}][category] += f.amounts[0];
    }
    for (const Entry& b : bills_) {
      if (b.type != 'B') continue;
      // A billing whose (matter, invoice) no fee carries is skipped, so billings that bill no
      // transaction are never compared. Only the first three categories are checked.
      auto it = marked.find({b.matter, b.invoice});
      if (it == marked.end()) continue;
      for (int c = 0; c < 3; ++c) {
        if (b.amounts[c] == it->second[c]) continue;
        Report(kCheckBillingAmounts, Describe(b, false) + ": " + kCategoryNames[c] + " " +
                                         Money(b.amounts[c]) + ", the transactions marked " +
                                         Money(it->second[c]));
      }
    }
  }

  void CheckNumbers() {
    for (const auto& [invoice, billings] : billings_) {
      // The first billing in file order is the reference and each later one is reported against
      // it; three billings sharing an invoice give two violations.
      for (size_t i = 1; i < billings.size(); ++i) {
        Report(kCheckDuplicateInvoice, Describe(*billings[i], false) + ": invoice also on " +
                                           Describe(*billings[0], false));
      }
    }
    std::map<std::string, const Entry*> sequences;
    for (const Entry& b : bills_) {
      // Only billings and retainer transfers with a non-blank sequence take part. The first holder
      // of a sequence is kept, and each later one is reported against it.
      if ((b.type != 'B' && b.type != 'R') || b.sequence.empty()) continue;
      auto [it, added] = sequences.emplace(b.sequence, &b);
      if (!added) {
        Report(kCheckDuplicateSequence,
               Describe(b, false) + ": sequence also on " + Describe(*it->second, false));
      }
    }
  }

  // A header's counter against the highest number drawn through it.
  void CheckHeader(const char* check, const char* what, const std::optional<std::string>& header,
                   int64_t highest, const Entry* holder) {
    if (!header) {
      Report(check, std::string("no ") + what + " header record");
      return;
    }
    const std::optional<int64_t> counter = Number(*header);
    if (!counter) {
      Report(check, std::string("the ") + what + " header's counter \"" + *header +
                        "\" is not a number");
    } else if (holder && *counter < highest) {
      Report(check, std::string("the ") + what + " header holds " + std::to_string(*counter) +
                        ", below " + Describe(*holder, false));
    }
  }

  void CheckHeaders() {
    // Starting at 0 means a zero number never sets a holder. A billing with a blank invoice fails
    // Number and is reported here, while a blank sequence is skipped.
    int64_t highest_invoice = 0, highest_sequence = 0;
    const Entry *invoice_holder = nullptr, *sequence_holder = nullptr;
    for (const Entry& b : bills_) {
      if (b.type == 'B') {
        const std::optional<int64_t> n = Number(b.invoice);
        if (!n) {
          Report(kCheckInvoiceHeader, Describe(b, false) + ": the invoice is not a number");
        } else if (*n > highest_invoice) {
          highest_invoice = *n;
          invoice_holder = &b;
        }
      }
      if ((b.type == 'B' || b.type == 'R') && !b.sequence.empty()) {
        const std::optional<int64_t> n = Number(b.sequence);
        if (!n) {
          Report(kCheckSequenceHeader, Describe(b, false) + ": the sequence is not a number");
        } else if (*n > highest_sequence) {
          highest_sequence = *n;
          sequence_holder = &b;
        }
      }
    }
    CheckHeader(kCheckInvoiceHeader, "invoice", invoice_header_, highest_invoice, invoice_holder);
    CheckHeader(kCheckSequenceHeader, "sequence", sequence_header_, highest_sequence,
                sequence_holder);
  }

  // Payments, adjustments and transfers count as applications only when they carry an invoice;
  // those with a blank invoice are unapplied.
  static bool IsApplication(const Entry& e) {
    return (e.type == 'P' || e.type == 'A' || e.type == 'R') && !e.invoice.empty();
  }

  void CheckApplications() {
    // Open amount per billing: its own amounts plus its applications',
    // without the transfers' retainer part.
    std::map<const Entry*, Amounts> open;
    for (const Entry& a : bills_) {
      if (!IsApplication(a)) continue;
      // An application with an unknown invoice is still sign-checked before being skipped for the
      // open sums.
      const Entry* billing = BillingOf(a.matter, a.invoice);
      if (billing == nullptr) {
        Report(kCheckApplicationBilling,
               Describe(a, false) + ": no billing of the matter has this invoice");
      }
      for (int c = 0; c < 6; ++c) {
        // Every category of an application must be zero or negative.
        if (a.amounts[c] > 0) {
          Report(kCheckApplicationSign, Describe(a, false) + ": " + kCategoryNames[c] +
                                            " is positive");
        }
      }
      if (billing == nullptr) continue;
      Amounts& sum = open[billing];
      for (int c = 0; c < 6; ++c) {
        // A transfer's retainer part does not reduce the billing's retainer category.
        if (a.type == 'R' && c == kRetainer) continue;
        sum[c] += a.amounts[c];
      }
    }
    for (const Entry& b : bills_) {
      // Only billings whose PHB is P or B are checked for open amounts.
      if (b.type != 'B' || (b.phb != 'P' && b.phb != 'B')) continue;
      // Checking count first avoids inserting into open. With a fee of 500.00 and applications of
      // -300.00 and -200.00, left is 0. If the -300.00 turned into +300.00, left would be 600.00
      // and reported. An overpaid category, left below zero, is not reported.
      const Amounts applied = open.count(&b) ? open[&b] : Amounts{};
      for (int c = 0; c < 6; ++c) {
        const int64_t left = b.amounts[c] + applied[c];
        if (left <= 0) continue;
        Report(kCheckPaidBillingOpen, Describe(b, false) + ": marked paid, " + Money(left) +
                                          " of the " + kCategoryNames[c] + " still open");
      }
    }
  }

  void CheckUnappliedCredits() {
    for (const Entry& e : bills_) {
      // Only unapplied payments and adjustments are checked, and only their retainer slot.
      if ((e.type != 'P' && e.type != 'A') || !e.invoice.empty()) continue;
      if (e.amounts[kRetainer] > 0) {
        Report(kCheckUnappliedCredit,
               Describe(e, false) + ": an unapplied credit with a positive amount");
      }
    }
  }

  void CheckBillingDates() {
    for (const Entry& b : bills_) {
      if (b.type != 'B') continue;
      Day d;
      // A date that does not parse also fails. The billing date itself is allowed. Run calls this
      // only when bill_date is set, so the dereference is guarded.
      if (Day::ParseFileDate(b.date, &d) && d <= *options_.bill_date) continue;
      Report(kCheckBillingDate, Describe(b, false) + ": not dated on or before the billing date " +
                                    options_.bill_date->Iso());
    }
  }

  const std::string dir_;
  const AuditOptions options_;
  std::vector<Entry> fees_, bills_;
  // In Bill.cf order; each pointer points into bills_.
  std::map<std::string, std::vector<const Entry*>> billings_;  // invoice -> "B"s
  // Empty until a header record is read.
  std::optional<std::string> invoice_header_, sequence_header_;
  AuditResult result_;
};

}  // namespace

AuditResult AuditDataDirectory(const std::string& dir, const AuditOptions& options) {
  // Each call builds a fresh Auditor, so nothing carries over between directories.
  return Auditor(dir, options).Run();
}

}  // namespace cv::suite
