/*
 * Builds a LEDES1998B invoice export from an office data directory, and checks such an export for
 * faults. ExportInvoices reads the bill file through Office and picks billings either by invoice
 * number or by billing date and optional client. It then loads the fees and costs marked with
 * those invoices, along with descriptions, employees, matters and client names. For each billing
 * it writes one line per fee or cost, then adjustment lines that reconcile the billing's stored
 * amounts, and finally stamps the invoice-wide fields on every line. CheckFile splits a text into
 * lines and records line-numbered faults for the header, field counts, required fields, dates,
 * amounts, unit arithmetic and per-invoice consistency. It returns the faults sorted by line.
 */
#include "ledes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>

#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_structure.h"
#include "packed_reader.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite::ledes {

// Position i here is field index i of a Line; ExportInvoices writes these names as the second line
// and CheckFile compares them one by one.
const std::array<const char*, kFieldCount> kFieldNames = {
    "INVOICE_DATE",           "INVOICE_NUMBER",
    "CLIENT_ID",              "LAW_FIRM_MATTER_ID",
    "INVOICE_TOTAL",          "BILLING_START_DATE",
    "BILLING_END_DATE",       "INVOICE_DESCRIPTION",
    "LINE_ITEM_NUMBER",       "EXP/FEE/INV_ADJ_TYPE",
    "LINE_ITEM_NUMBER_OF_UNITS", "LINE_ITEM_ADJUSTMENT_AMOUNT",
    "LINE_ITEM_TOTAL",        "LINE_ITEM_DATE",
    "LINE_ITEM_TASK_CODE",    "LINE_ITEM_EXPENSE_CODE",
    "LINE_ITEM_ACTIVITY_CODE", "TIMEKEEPER_ID",
    "LINE_ITEM_DESCRIPTION",  "LAW_FIRM_ID",
    "LINE_ITEM_UNIT_COST",    "TIMEKEEPER_NAME",
    "TIMEKEEPER_CLASSIFICATION", "CLIENT_MATTER_ID",
};

namespace {

// Fee and description records whose key bytes are all this byte are skipped by Marked and
// Descriptions.
constexpr char kHeaderByte = '\x01';
// Written after kLineEnd on every line; CheckFile also accepts a bare LF because it strips a
// trailing CR itself.
constexpr char kNewline[] = "\r\n";

// `n / d` rounded half away from zero. REQUIRES: d > 0.
int64_t RoundDiv(int64_t n, int64_t d) {
  // Integer division truncates toward zero, so adding half of d to the magnitude rounds half away
  // from zero: 7/2 gives (7+1)/2 = 4 and -7/2 gives -4.
  const int64_t half = d / 2;
  return n >= 0 ? (n + half) / d : -((-n + half) / d);
}

std::string YyyyMmDd(Day d) {
  char text[16];
  // Eight digits with no separators, the only form CheckFile's Date accepts.
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year(), d.month(), d.day());
  return text;
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7f out of the negative range, which toupper does
  // not accept.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// --- reading the office ------------------------------------------------------

// A billing ("B") or an adjustment ("A") applied to an invoice.
struct BillEntry {
  // Kept untrimmed so that it compares equal to Transaction::matter and matches the keys of
  // Office::Matters.
  std::string matter;  // client code + right-justified suffix, 14 bytes
  char type = ' ';
  Day date, cut;
  // When false, ExportInvoices uses the billing date as the end of the billing period.
  bool cut_valid = false;
  std::string invoice;  // trimmed
  // Filled from PackedReader in the order its fields are listed in BillEntries; ExportInvoices
  // reads these by index.
  std::array<int64_t, 6> amounts{};  // fee, direct, indirect, finance, tax, retainer
};

// A fee ("F") or cost ("C") transaction marked with an invoice.
struct Transaction {
  std::string matter;
  char type = ' ';
  char sub = ' ';  // costs: D direct, I indirect
  Day date;
  std::string employee;  // the billing employee, else the one who worked
  int64_t hours = 0;     // billable hours in hundredths
  int64_t amount = 0;    // billable amount in hundredths
  std::string sequence;  // trimmed
};

struct Employee {
  std::string first, last;
  // The first byte of the employee's kind field; Classification maps 'A' to AS and 'P' to LA.
  char kind = ' ';
};

struct Matter {
  std::string description, alternate_id;
};

// The client code is the first seven bytes of the matter key, with its padding trimmed.
std::string ClientOf(const std::string& matter) { return Trim(matter.substr(0, 7)); }

std::string MatterText(const std::string& matter) {
  // Trims both halves, so a key of a client code followed by a padded suffix "12" reads "CODE-12".
  return ClientOf(matter) + "-" + Trim(matter.substr(7));
}

// If `valid` is given, a bad date is reported through it and a default Day is returned; without
// it, a bad date throws Abort naming `what`.
Day StoredDate(const std::string& record, Field f, const char* what, bool* valid = nullptr) {
  Day d;
  const bool ok = Day::ParseFileDate(FieldText(record, f), &d);
  if (valid) {
    *valid = ok;
  } else if (!ok) {
    throw Abort(std::string("The ") + what + " \"" + FieldText(record, f) +
                "\" of a record is not a date.");
  }
  return d;
}

class Office {
 public:
  // Each method below reads its file from dir_ anew on every call; nothing is cached between
  // calls.
  explicit Office(const std::string& dir) : dir_(dir) {}

  // Keeps only billings ('B') and adjustments ('A') with a non-empty invoice, in file order. An
  // unreadable billing date throws, while an unreadable cut date only clears cut_valid.
  std::vector<BillEntry> BillEntries() {
    PackedReader packed({bill::Fee, bill::DirCst, bill::IndCst, bill::FinChg, bill::SalesTax,
                         bill::Ret});
    std::vector<BillEntry> entries;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kBillFile))) {
      BillEntry e;
      // Field positions are 1-based, hence the -1.
      e.type = r[bill::TrType.position - 1];
      e.invoice = Trim(FieldText(r, bill::Invoice));
      if ((e.type != 'B' && e.type != 'A') || e.invoice.empty()) continue;
      e.matter = r.substr(4, 14);
      e.date = StoredDate(r, bill::TrDate, "billing date");
      e.cut = StoredDate(r, bill::CutDate, "", &e.cut_valid);
      const std::vector<int64_t> amounts = packed.Read(r);
      // The packed amounts arrive in the order given to PackedReader above: fee, direct, indirect,
      // finance, tax, retainer.
      std::copy(amounts.begin(), amounts.end(), e.amounts.begin());
      entries.push_back(std::move(e));
    }
    return entries;
  }

  // The fees and costs marked with one of `invoices`, by invoice.
  std::map<std::string, std::vector<Transaction>> Marked(const std::set<std::string>& invoices) {
    PackedReader packed({fee::BilHrs, fee::BilAmt});
    std::map<std::string, std::vector<Transaction>> marked;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kFeeFile))) {
      // Skips records whose 26 bytes from offset 4 are all kHeaderByte.
      if (r.compare(4, 26, std::string(26, kHeaderByte)) == 0) continue;
      const std::string invoice = Trim(FieldText(r, fee::Invoice));
      if (!invoices.count(invoice)) continue;
      Transaction t;
      t.type = r[fee::TrType.position - 1];
      if (t.type != 'F' && t.type != 'C') continue;
      t.sub = r[fee::SubType.position - 1];
      t.matter = r.substr(4, 14);
      t.date = StoredDate(r, fee::TrDate, "transaction date");
      t.employee = Trim(FieldText(r, fee::BilEmp));
      // Falls back to the employee who did the work when no billing employee is set.
      if (t.employee.empty()) t.employee = Trim(FieldText(r, fee::ActEmp));
      const std::vector<int64_t> amounts = packed.Read(r);
      t.hours = amounts[0];
      t.amount = amounts[1];
      t.sequence = Trim(FieldText(r, fee::Sequence));
      marked[invoice].push_back(std::move(t));
    }
    return marked;
  }

  // Sequence number -> description; the parts of a sequence (its suffixes)
  // joined in suffix order.
  std::map<std::string, std::string> Descriptions() {
    // Keyed by trimmed sequence, then by the untrimmed suffix. std::map orders suffixes byte-wise,
    // which fixes the join order, and a repeated sequence and suffix pair keeps the later text.
    std::map<std::string, std::map<std::string, std::string>> parts;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kTrDescFile))) {
      if (r.compare(4, 9, std::string(9, kHeaderByte)) == 0) continue;
      parts[Trim(FieldText(r, trdesc::SequenceNumber))][FieldText(r, trdesc::SequenceSuffix)] =
          FieldText(r, trdesc::Description);
    }
    std::map<std::string, std::string> joined;
    for (const auto& [sequence, texts] : parts) {
      std::string text;
      // Each part is trimmed, and the parts are joined with single spaces.
      for (const auto& [suffix, part] : texts) text += (text.empty() ? "" : " ") + Trim(part);
      joined[sequence] = text;
    }
    return joined;
  }

  std::map<std::string, Employee> Employees() {
    std::map<std::string, Employee> employees;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kEmployeeFile))) {
      // A repeated employee code keeps the last record read.
      Employee e{Trim(FieldText(r, employee::FirstName)), Trim(FieldText(r, employee::LastName)),
                 FieldText(r, employee::Kind)[0]};
      employees[Trim(FieldText(r, employee::Code))] = e;
    }
    return employees;
  }

  std::map<std::string, Matter> Matters() {
    std::map<std::string, Matter> matters;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kCaseFile))) {
      // Keyed by the same untrimmed 14 bytes as BillEntry::matter, so lookups need no trimming.
      matters[r.substr(4, 14)] =
          Matter{Trim(FieldText(r, matter::DescLine1)), Trim(FieldText(r, matter::AltID))};
    }
    return matters;
  }

  // Client code -> "First Last".
  std::map<std::string, std::string> ClientNames() {
    std::map<std::string, std::string> names;
    for (const std::string& r : ReadRecords(JoinPath(dir_, kClientFile))) {
      const std::string first = Trim(FieldText(r, client::FirstName));
      const std::string last = Trim(FieldText(r, client::LastName));
      // Without a first name there is no leading space, so the value is just the last name.
      names[Trim(FieldText(r, client::Code))] = first + (first.empty() ? "" : " ") + last;
    }
    return names;
  }

 private:
  const std::string dir_;
};

// --- writing ------------------------------------------------------------------

using Line = std::array<std::string, kFieldCount>;

std::string Join(const Line& fields) {
  std::string text;
  // Fields are joined by '|'. CleanField turns any '|' inside a field into '/', so every written
  // line splits back into exactly kFieldCount fields.
  for (int i = 0; i < kFieldCount; ++i) text += (i ? "|" : "") + fields[i];
  return text + kLineEnd + kNewline;
}

// "1.50": hundredths of an hour.
std::string Hours(int64_t hundredths) { return Amount(hundredths); }

std::string Classification(const std::string& code, const Employee* e,
                           const std::set<std::string>& partners) {
  // Membership in the partners option wins over the employee's kind; an unknown employee otherwise
  // gets OT.
  if (partners.count(code)) return "PT";
  if (e == nullptr) return "OT";
  switch (e->kind) {
    case 'A': return "AS";
    case 'P': return "LA";
    default: return "OT";
  }
}

// Orders invoice numbers as numbers when both are.
bool InvoiceLess(const std::string& a, const std::string& b) {
  auto digits = [](const std::string& s) {
    // An empty string also counts as all digits here.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool a_digits = digits(a), b_digits = digits(b);
  // Two all-digit numbers of different lengths order by length, so "9" comes before "10". In every
  // other case plain string order applies, so "A10" comes before "A9".
  if (a_digits && b_digits && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::string Amount(int64_t hundredths) {
  // The magnitude is negated in unsigned arithmetic, so the most negative int64_t also formats.
  // For example, -5 gives "-0.05" and 12345 gives "123.45".
  const uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", hundredths < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return text;
}

// Turns '|' into '/' and control bytes or DEL into spaces, puts a space between '[' and ']',
// collapses runs of spaces, and drops leading and trailing spaces. For example, " a||b [] "
// becomes "a//b [ ]".
std::string CleanField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '|') c = '/';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // Splitting "[]" keeps a field from containing the line-end marker.
    if (c == ']' && !out.empty() && out.back() == '[') out += ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

ExportResult ExportInvoices(const std::string& dir, const ExportOptions& options) {
  // Cleaned before the emptiness test, so an ID made only of spaces or control bytes is refused.
  const std::string law_firm_id = CleanField(options.law_firm_id);
  if (law_firm_id.empty()) {
    throw Abort(std::string("No law-firm identifier: set it with `cvsuite settings set ") +
                kLawFirmIdSetting + " ID` or give --law-firm-id.");
  }
  Office office(dir);
  const std::vector<BillEntry> entries = office.BillEntries();

  // The billings chosen, in file order.
  std::vector<const BillEntry*> billings;
  // With explicit invoices, each one is trimmed, repeats are ignored, and each must match exactly
  // one billing. The output follows the order given, not file order.
  if (!options.invoices.empty()) {
    std::set<std::string> seen;
    for (const std::string& wanted : options.invoices) {
      const std::string invoice = Trim(wanted);
      if (!seen.insert(invoice).second) continue;
      const BillEntry* found = nullptr;
      // The whole list is scanned, so a second billing with the same invoice number is caught
      // instead of silently shadowed.
      for (const BillEntry& e : entries) {
        if (e.type != 'B' || e.invoice != invoice) continue;
        if (found) {
          throw Abort("Invoice " + invoice + " is on two billings (" + MatterText(found->matter) +
                      " and " + MatterText(e.matter) + ").");
        }
        found = &e;
      }
      if (!found) throw Abort("No billing has the invoice number " + invoice + ".");
      billings.push_back(found);
    }
  } else {
    // Without explicit invoices, every billing on the given date is taken, optionally limited to
    // one client by comparing the upper-cased option with the trimmed client code.
    if (!options.bill_date) throw Abort("Give the invoices or a billing date.");
    const std::string client = Upper(Trim(options.client));
    for (const BillEntry& e : entries) {
      if (e.type == 'B' && e.date == *options.bill_date &&
          (client.empty() || ClientOf(e.matter) == client)) {
        billings.push_back(&e);
      }
    }
    // The stable sort keeps file order among invoice numbers that compare equal.
    std::stable_sort(billings.begin(), billings.end(), [](const BillEntry* a, const BillEntry* b) {
      return InvoiceLess(a->invoice, b->invoice);
    });
    if (billings.empty()) {
      throw Abort("No billing is dated " + options.bill_date->Iso() +
                  (client.empty() ? std::string() : " for client " + client) + ".");
    }
  }

  std::set<std::string> invoices;
  for (const BillEntry* b : billings) invoices.insert(b->invoice);
  // Marked loads only the chosen invoices; the other tables are read whole.
  const auto marked = office.Marked(invoices);
  const auto descriptions = office.Descriptions();
  const auto employees = office.Employees();
  const auto matters = office.Matters();
  const auto clients = office.ClientNames();

  ExportResult result;
  // The file begins with kFirstLine and then the field-name line, both ending in kLineEnd and
  // CRLF.
  result.text = std::string(kFirstLine) + kLineEnd + kNewline;
  Line names;
  for (int i = 0; i < kFieldCount; ++i) names[i] = kFieldNames[i];
  result.text += Join(names);

  for (const BillEntry* billing : billings) {
    // The invoice's fees, then its costs, each by date in file order.
    std::vector<const Transaction*> items;
    if (auto it = marked.find(billing->invoice); it != marked.end()) {
      for (const Transaction& t : it->second) {
        // Marked groups by invoice only, so transactions under the same invoice number on another
        // matter are left out.
        if (t.matter == billing->matter) items.push_back(&t);
      }
    }
    std::stable_sort(items.begin(), items.end(), [](const Transaction* a, const Transaction* b) {
      // Only 'F' and 'C' reach here, so fees sort before costs; within a type the order is by
      // date, and the stable sort keeps file order on equal dates.
      if (a->type != b->type) return a->type == 'F';
      return a->date < b->date;
    });

    std::vector<Line> lines;
    // fees and costs feed the reconciling adjustments below. total adds every written line and
    // becomes INVOICE_TOTAL.
    int64_t fees = 0, costs = 0, total = 0;
    for (const Transaction* t : items) {
      Line l;
      l[kLineItemDate] = YyyyMmDd(t->date);
      auto d = descriptions.find(t->sequence);
      l[kLineItemDescription] = d == descriptions.end() ? "" : CleanField(d->second);
      // Receiving systems want every item described.
      if (l[kLineItemDescription].empty()) {
        l[kLineItemDescription] = t->type == 'F'   ? "Professional services"
                                  : t->sub == 'I' ? "Indirect cost"
                                                  : "Direct cost";
      }
      l[kLineItemTotal] = Amount(t->amount);
      total += t->amount;
      if (t->type == 'F') {
        fees += t->amount;
        l[kType] = "F";
        // Hours as units, the hourly rate as unit cost; a fee without hours
        // (a fixed fee) is one unit at its amount. What rounding leaves is
        // the line's adjustment, so that units x cost + adjustment = total.
        int64_t units = t->hours, cost = t->amount, adjustment = 0;
        if (units == 0) {
          // A fee with no hours is written as 1.00 unit at its full amount, with zero adjustment.
          units = 100;
        } else {
          // For example, 250.00 for 1.50 hours gives cost RoundDiv(2500000, 150) = 16667. Then
          // units x cost rounds to 25001, so the adjustment is 25000 - 25001 = -1, which is within
          // the one-hundredth tolerance in CheckFile.
          cost = RoundDiv(t->amount * 100, units);
          adjustment = t->amount - RoundDiv(units * cost, 100);
        }
        l[kUnits] = Hours(units);
        l[kUnitCost] = Amount(cost);
        l[kAdjustmentAmount] = Amount(adjustment);
        auto e = employees.find(t->employee);
        // An employee code missing from the employee file leaves the name empty; its
        // classification is PT if listed as a partner, otherwise OT.
        const Employee* who = e == employees.end() ? nullptr : &e->second;
        l[kTimekeeperId] = CleanField(t->employee);
        l[kTimekeeperName] =
            who ? CleanField(who->last + (who->first.empty() ? "" : ", " + who->first)) : "";
        l[kTimekeeperClassification] = Classification(t->employee, who, options.partners);
      } else {
        costs += t->amount;
        // Costs are written as one unit at their amount, so units x cost equals the total exactly.
        l[kType] = "E";
        l[kUnits] = "1";
        l[kUnitCost] = Amount(t->amount);
        l[kAdjustmentAmount] = Amount(0);
      }
      lines.push_back(std::move(l));
    }

    // Amounts of the billing that are no fee or cost line: invoice-level
    // adjustments, fee-side (IF) or expense-side (IE), dated on the invoice.
    auto adjustment = [&](const char* type, int64_t amount, std::string text) {
      // Zero amounts add no line. For these lines the adjustment amount and the line total are
      // always equal, as CheckFile requires of IF and IE lines.
      if (amount == 0) return;
      Line l;
      l[kType] = type;
      l[kAdjustmentAmount] = Amount(amount);
      l[kLineItemTotal] = Amount(amount);
      total += amount;
      l[kLineItemDate] = YyyyMmDd(billing->date);
      l[kLineItemDescription] = std::move(text);
      lines.push_back(std::move(l));
    };
    const auto& a = billing->amounts;
    // The billed fee minus the fee lines: a billing of 1000.00 in fees with lines adding up to
    // 950.00 gives a 50.00 IF line. Direct plus indirect costs are reconciled against the cost
    // lines the same way.
    adjustment("IF", a[0] - fees, "Fee adjustment");
    adjustment("IE", a[1] + a[2] - costs, "Cost adjustment");
    adjustment("IE", a[3], "Finance charge");
    adjustment("IE", a[4], "Sales tax");
    adjustment("IF", a[5], "Retainer");
    // Adjustment entries for the same invoice and matter add their fee part as an IF line, and the
    // sum of their other five amounts as one IE line.
    for (const BillEntry& e : entries) {
      if (e.type != 'A' || e.invoice != billing->invoice || e.matter != billing->matter) continue;
      adjustment("IF", e.amounts[0], "Adjustment of " + e.date.Iso());
      adjustment("IE", e.amounts[1] + e.amounts[2] + e.amounts[3] + e.amounts[4] + e.amounts[5],
                 "Adjustment of " + e.date.Iso());
    }

    // A billing of nothing still has its line.
    if (lines.empty()) {
      // Without this line an invoice with no fees, costs or nonzero amounts would be missing from
      // the file.
      Line& l = lines.emplace_back();
      l[kType] = "IF";
      l[kAdjustmentAmount] = l[kLineItemTotal] = Amount(0);
      l[kLineItemDate] = YyyyMmDd(billing->date);
      l[kLineItemDescription] = "No charges";
    }

    // The invoice's fields on every line.
    Day start = billing->date, end = billing->cut_valid ? billing->cut : billing->date;
    for (const Transaction* t : items) {
      start = std::min(start, t->date);
      end = std::max(end, t->date);
    }
    const auto m = matters.find(billing->matter);
    std::string description = m == matters.end() ? "" : CleanField(m->second.description);
    if (description.empty()) {
      auto c = clients.find(ClientOf(billing->matter));
      // With no matter description, the client's name is used if found; otherwise just "Legal
      // services".
      description = "Legal services" +
                    (c == clients.end() ? std::string() : " for " + CleanField(c->second));
    }
    int number = 0;
    // Invoice fields are filled in a second pass because INVOICE_TOTAL is known only after every
    // line, adjustments included, has been added.
    for (Line& l : lines) {
      l[kInvoiceDate] = YyyyMmDd(billing->date);
      l[kInvoiceNumber] = CleanField(billing->invoice);
      l[kClientId] = CleanField(ClientOf(billing->matter));
      l[kLawFirmMatterId] = CleanField(MatterText(billing->matter));
      l[kInvoiceTotal] = Amount(total);
      l[kBillingStartDate] = YyyyMmDd(start);
      l[kBillingEndDate] = YyyyMmDd(end);
      l[kInvoiceDescription] = description;
      // Line item numbers start at 1 within each invoice.
      l[kLineItemNumber] = std::to_string(++number);
      l[kLawFirmId] = law_firm_id;
      l[kClientMatterId] = m == matters.end() ? "" : CleanField(m->second.alternate_id);
      result.text += Join(l);
    }
    ++result.invoices;
    result.line_items += number;
  }
  return result;
}

// --- checking -----------------------------------------------------------------

namespace {

// A decimal number with at most `decimals` decimals, in units of its last
// decimal place; nullopt for anything else.
std::optional<int64_t> Decimal(std::string_view text, int decimals) {
  // Values are read in units of the last allowed decimal. With two decimals, "12.5" becomes 1250
  // and "-0.05" becomes -5. Empty text, a lone "-", ".5", "5.", a leading '+' or a second '.' are
  // rejected.
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int64_t value = 0;
  int integer_digits = 0, fraction_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (point) {
      if (++fraction_digits > decimals) return std::nullopt;
    } else if (++integer_digits > 14) {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (integer_digits == 0 || (point && fraction_digits == 0)) return std::nullopt;
  for (; fraction_digits < decimals; ++fraction_digits) value *= 10;
  return negative ? -value : value;
}

std::optional<Day> Date(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  // Rearranges the eight characters into ISO form; whether they form a real date is left to
  // Day::Parse.
  const std::string iso = std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) +
                          "-" + std::string(text.substr(6, 2));
  Day d;
  if (!Day::Parse(iso, &d)) return std::nullopt;
  return d;
}

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    // Always yields at least one field: "a||b" gives three fields, and an empty line gives one
    // empty field. When no bar is left, the substr count reaches past the end and is clamped to
    // the rest.
    const size_t bar = line.find('|', from);
    fields.emplace_back(line.substr(from, bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return fields;
}

// The fields of an invoice that every one of its lines repeats.
constexpr FieldIndex kInvoiceFields[] = {kInvoiceDate, kClientId, kLawFirmMatterId, kInvoiceTotal,
                                         kBillingStartDate, kBillingEndDate};

struct InvoiceSeen {
  // The 1-based number of the invoice's first line, whose fields the later lines are compared
  // against.
  int first_line = 0;
  Line first{};
  int64_t sum = 0;
  bool sums = true;  // every line total and the invoice total could be read
  // Line item numbers already used in this invoice.
  std::set<int64_t> numbers;
};

}  // namespace

CheckResult CheckFile(std::string_view content) {
  CheckResult result;
  // Faults are collected rather than thrown; only an empty file or a file without a names line
  // stops the check early.
  auto fault = [&](int line, std::string text) {
    result.faults.push_back(Fault{line, std::move(text)});
  };
  // Drops a UTF-8 byte order mark.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);

  std::vector<std::string_view> lines;
  // Splits on LF and strips one CR from each line. A single trailing newline adds no entry, while
  // a blank line at the end becomes an empty last entry.
  for (size_t from = 0; from < content.size();) {
    size_t nl = content.find('\n', from);
    if (nl == std::string_view::npos) nl = content.size();
    std::string_view line = content.substr(from, nl - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    from = nl + 1;
  }

  // Without its line ending, or nullopt.
  auto body = [&](int number, std::string_view line) -> std::string_view {
    // A line missing kLineEnd gets a fault and is passed on whole, so its fields are still
    // checked.
    if (line.size() >= 2 && line.substr(line.size() - 2) == kLineEnd) {
      return line.substr(0, line.size() - 2);
    }
    fault(number, "the line does not end in []");
    return line;
  };

  if (lines.empty()) {
    fault(1, "the file is empty; its first line must be LEDES1998B[]");
    return result;
  }
  // A first line that is kFirstLine without kLineEnd gets only the line-ending fault; anything
  // else is quoted, cut to 40 characters.
  if (lines[0] != std::string(kFirstLine) + kLineEnd) {
    if (lines[0] == kFirstLine) {
      fault(1, "the line does not end in []");
    } else {
      fault(1, "the first line is \"" + std::string(lines[0].substr(0, 40)) +
                   "\", not LEDES1998B[]");
    }
  }
  if (lines.size() < 2) {
    fault(1, "no line of field names follows");
    return result;
  }
  {
    const std::vector<std::string> names = Split(body(2, lines[1]));
    // Names are compared by position only when the count matches, so a missing field does not
    // trigger a fault for every name after it.
    if (names.size() != kFieldCount) {
      fault(2, "the line of field names has " + std::to_string(names.size()) + " fields, " +
                   std::to_string(kFieldCount) + " expected");
    } else {
      for (int i = 0; i < kFieldCount; ++i) {
        if (names[i] != kFieldNames[i]) {
          fault(2, "field " + std::to_string(i + 1) + " is named \"" + names[i] + "\", not " +
                       kFieldNames[i]);
        }
      }
    }
  }

  std::map<std::string, InvoiceSeen> invoices;
  std::vector<std::string> invoice_order;
  std::set<std::string> unreadable;  // invoices with a line of the wrong field count
  for (size_t index = 2; index < lines.size(); ++index) {
    // Fault line numbers are 1-based; data starts at the third line.
    const int number = static_cast<int>(index) + 1;
    if (lines[index].empty()) {
      // A blank last line is the end of the file.
      if (index + 1 == lines.size()) break;
      fault(number, "an empty line");
      continue;
    }
    // Every non-blank line counts, including lines with faults.
    ++result.line_items;
    const std::vector<std::string> fields = Split(body(number, lines[index]));
    if (fields.size() != kFieldCount) {
      fault(number, std::to_string(fields.size()) + " fields, " + std::to_string(kFieldCount) +
                        " expected");
      // Its invoice's total cannot be compared with a line that cannot be
      // read.
      if (fields.size() > kInvoiceNumber) unreadable.insert(fields[kInvoiceNumber]);
      continue;
    }
    Line f;
    std::copy(fields.begin(), fields.end(), f.begin());
    auto named = [](int i) { return std::string(kFieldNames[i]); };

    const std::string& type = f[kType];
    const bool item = type == "F" || type == "E";
    // A line of unknown type gets a fault and is then checked as a non-item line.
    if (!item && type != "IF" && type != "IE") {
      fault(number, named(kType) + " \"" + type + "\" is not F, E, IF or IE");
    }
    std::vector<int> required = {kInvoiceDate,     kInvoiceNumber,    kClientId,
                                 kLawFirmMatterId, kInvoiceTotal,     kBillingStartDate,
                                 kBillingEndDate,  kLineItemNumber,   kType,
                                 kLineItemTotal,   kLineItemDate,     kLawFirmId};
    if (item) {
      required.push_back(kUnits);
      required.push_back(kUnitCost);
    }
    if (type == "F") {
      required.push_back(kTimekeeperId);
      required.push_back(kTimekeeperClassification);
    }
    // Sorting makes a line's faults follow field order; the final stable sort keeps that order.
    std::sort(required.begin(), required.end());
    for (int i : required) {
      if (f[i].empty()) fault(number, named(i) + " is empty");
    }

    std::map<int, Day> dates;
    for (int i : {kInvoiceDate, kBillingStartDate, kBillingEndDate, kLineItemDate}) {
      // Empty fields are skipped here because the required-field check has already reported the
      // ones that matter.
      if (f[i].empty()) continue;
      if (auto d = Date(f[i])) {
        dates[i] = *d;
      } else {
        fault(number, named(i) + " \"" + f[i] + "\" is not a date YYYYMMDD");
      }
    }
    if (dates.count(kBillingStartDate) && dates.count(kBillingEndDate) &&
        dates[kBillingStartDate] > dates[kBillingEndDate]) {
      fault(number, "BILLING_START_DATE " + f[kBillingStartDate] + " is after BILLING_END_DATE " +
                        f[kBillingEndDate]);
    }

    std::map<int, int64_t> amounts;  // hundredths
    for (int i : {kInvoiceTotal, kLineItemTotal, kAdjustmentAmount}) {
      if (f[i].empty()) continue;
      if (auto v = Decimal(f[i], 2)) {
        amounts[i] = *v;
      } else {
        fault(number, named(i) + " \"" + f[i] + "\" is not an amount with at most two decimals");
      }
    }
    std::map<int, int64_t> quantities;  // ten-thousandths
    for (int i : {kUnits, kUnitCost}) {
      if (f[i].empty()) continue;
      if (auto v = Decimal(f[i], 4)) {
        quantities[i] = *v;
      } else {
        fault(number, named(i) + " \"" + f[i] + "\" is not a number with at most four decimals");
      }
    }
    // Units and cost are in ten-thousandths, so their product is in hundred-millionths; hundredths
    // are scaled by 1000000 to match. The tolerance is one hundredth. A missing adjustment counts
    // as 0 because map operator[] inserts 0. The product can exceed int64_t, hence __int128.
    if (item && quantities.size() == 2 && amounts.count(kLineItemTotal)) {
      // units x unit cost + adjustment, in hundred-millionths.
      const __int128 expected = static_cast<__int128>(quantities[kUnits]) * quantities[kUnitCost] +
                                static_cast<__int128>(amounts[kAdjustmentAmount]) * 1000000;
      const __int128 total = static_cast<__int128>(amounts[kLineItemTotal]) * 1000000;
      const __int128 difference = expected > total ? expected - total : total - expected;
      if (difference > 1000000) {
        fault(number, "LINE_ITEM_TOTAL " + f[kLineItemTotal] + " is not units " + f[kUnits] +
                          " x unit cost " + f[kUnitCost] + " + adjustment " +
                          (f[kAdjustmentAmount].empty() ? "0" : f[kAdjustmentAmount]));
      }
    }
    // An IF or IE line is checked only when both its total and its adjustment were read.
    if (!item && (type == "IF" || type == "IE") && amounts.count(kLineItemTotal) &&
        amounts.count(kAdjustmentAmount) && amounts[kLineItemTotal] != amounts[kAdjustmentAmount]) {
      fault(number, "an invoice-level adjustment whose LINE_ITEM_TOTAL " + f[kLineItemTotal] +
                        " is not its LINE_ITEM_ADJUSTMENT_AMOUNT " + f[kAdjustmentAmount]);
    }
    if (type == "F" && !f[kTimekeeperClassification].empty()) {
      static const std::set<std::string> kClasses = {"PT", "AS", "OC", "LA", "OT"};
      if (!kClasses.count(f[kTimekeeperClassification])) {
        fault(number, "TIMEKEEPER_CLASSIFICATION \"" + f[kTimekeeperClassification] +
                          "\" is not PT, AS, OC, LA or OT");
      }
    }

    // The invoice this line belongs to.
    if (f[kInvoiceNumber].empty()) continue;
    // The first line of an invoice sets its reference fields. Its sum check is switched off from
    // the start if that line's INVOICE_TOTAL could not be read.
    auto [it, added] = invoices.try_emplace(f[kInvoiceNumber]);
    InvoiceSeen& seen = it->second;
    if (added) {
      seen.first_line = number;
      seen.first = f;
      seen.sums = amounts.count(kInvoiceTotal) > 0;
      invoice_order.push_back(f[kInvoiceNumber]);
    } else {
      // INVOICE_NUMBER is the map key, so it is not in kInvoiceFields. A differing INVOICE_TOTAL
      // switches off the sum check, since it is unclear which total to compare.
      for (FieldIndex i : kInvoiceFields) {
        if (f[i] == seen.first[i]) continue;
        fault(number, named(i) + " \"" + f[i] + "\" differs from \"" + seen.first[i] +
                          "\" on line " + std::to_string(seen.first_line) +
                          ", the invoice's first line");
        if (i == kInvoiceTotal) seen.sums = false;
      }
    }
    if (amounts.count(kLineItemTotal)) {
      seen.sum += amounts[kLineItemTotal];
    } else {
      seen.sums = false;
    }
    if (!f[kLineItemNumber].empty()) {
      // With zero decimals only whole numbers pass, so "1.0" is rejected. "007" reads as 7 and
      // therefore collides with "7".
      const auto n = Decimal(f[kLineItemNumber], 0);
      if (!n || *n <= 0) {
        fault(number, "LINE_ITEM_NUMBER \"" + f[kLineItemNumber] + "\" is not a positive number");
      } else if (!seen.numbers.insert(*n).second) {
        fault(number, "LINE_ITEM_NUMBER " + f[kLineItemNumber] + " is used twice in invoice " +
                          f[kInvoiceNumber]);
      }
    }
  }

  // Invoices are reported in order of first appearance. sums is true only when the first line's
  // total was read, so Decimal yields a value here.
  for (const std::string& invoice : invoice_order) {
    const InvoiceSeen& seen = invoices[invoice];
    if (!seen.sums || unreadable.count(invoice)) continue;
    const int64_t total = *Decimal(seen.first[kInvoiceTotal], 2);
    if (total != seen.sum) {
      fault(seen.first_line, "invoice " + invoice + ": INVOICE_TOTAL " + Amount(total) +
                                 ", its line items add up to " + Amount(seen.sum));
    }
  }
  if (result.line_items == 0) fault(static_cast<int>(std::min<size_t>(lines.size(), 2)), "no line items");
  // Counts distinct non-empty invoice numbers, including invoices whose lines had faults.
  result.invoices = static_cast<int>(invoices.size());
  // The stable sort keeps each line's faults in the order they were found.
  std::stable_sort(result.faults.begin(), result.faults.end(),
                   [](const Fault& a, const Fault& b) { return a.line < b.line; });
  return result;
}

}  // namespace cv::suite::ledes
