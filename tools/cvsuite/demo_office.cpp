/*
 * Generates a simulated office's data files as fixed-width record strings, grouped per file in
 * Office::records. BuildDemoOffice sets staffing and volume targets from the office size. It then
 * drives demo::Builder to add employees and rule matters, followed by random clients until the
 * matter and transaction targets are met. Each ordinary matter gets random fee and cost entries
 * plus a billing history of bills, payments and adjustments, all held in memory. Finish sorts the
 * matters by key, numbers invoices in date order and serializes everything. Last of all it puts
 * header records in front, carrying the final invoice and sequence counters.
 */
#include "demo_office.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <tuple>

#include "demo_builder.h"
#include "suite_catalogue.h"

namespace cv::suite {

namespace {

// Bytes 5-30 of the invoice header record and 5-13 of the sequence header.
constexpr char kHeaderByte = '\x01';

// Decimal digits of n, right-justified in eight columns. Every invoice and sequence field below
// uses this form.
std::string Number8(int64_t n) { return RightJustify(std::to_string(n), 8); }

// Takes up to four letters of `last`, upper-cased, pads the prefix with 'X' and appends `number`
// modulo 1000 as three digits. For example, "Abernathy" with 101 gives "ABER101" and "Hale" with 7
// gives "HALE007". A number of 1234 keeps only "234".
std::string ClientCodeFrom(const std::string& last, int number) {
  std::string prefix;
  for (char c : last) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      prefix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Stops once four letters are kept, so long names cost only as many iterations as needed.
    if (prefix.size() == 4) break;
  }
  while (prefix.size() < 4) prefix += 'X';
  char digits[8];
  // The buffer of 8 has room for three digits and the terminator.
  std::snprintf(digits, sizeof digits, "%03d", number % 1000);
  return prefix + digits;
}

}  // namespace

// Matches lowercase names exactly. On any other text it returns false and leaves *size untouched.
bool ParseOfficeSize(std::string_view text, OfficeSize* size) {
  if (text == "small") *size = OfficeSize::kSmall;
  else if (text == "medium") *size = OfficeSize::kMedium;
  else if (text == "large") *size = OfficeSize::kLarge;
  else return false;
  return true;
}

const char* ToString(OfficeSize size) {
  switch (size) {
    case OfficeSize::kSmall: return "small";
    case OfficeSize::kMedium: return "medium";
    case OfficeSize::kLarge: return "large";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// Fixed run dates. History starts a year before the bill date, and the transaction window is the
// half year that ends on the bill date.
DemoRun DemoRunDates() {
  DemoRun run;
  run.history_start = Day::FromYmd(2023, 7, 1);
  run.bill_date = Day::FromYmd(2024, 6, 30);
  run.tran_from = Day::FromYmd(2024, 1, 1);
  run.tran_to = Day::FromYmd(2024, 6, 30);
  run.range_end = "YZZZZZZZZZZZZZ";
  return run;
}

// Trimmed client code, a dash and the suffix, for display only; use Key for ordering.
std::string RuleMatter::Display() const {
  return Trim(client_code) + "-" + case_suffix;
}

// A 14-character key: the client code left-justified to 7 columns and the suffix right-justified
// to 7. This is the same form as Finish's sort key, so suffix "2" sorts before "10".
std::string RuleMatter::Key() const {
  return LeftJustify(client_code, 7) + RightJustify(case_suffix, 7);
}

// A fee-file-length record that Finish puts at the front of the fee file. Its 26 header bytes are
// followed by the last invoice number used.
std::string InvoiceHeaderRecord(int last_invoice) {
  RecordText r(fee::kLength);
  r.Bytes(5, std::string(26, kHeaderByte));
  // The eight columns at 31 follow the 26 header bytes that end at 30.
  r.Bytes(31, Number8(last_invoice));
  // The packed fields of the layout hold zero so that every record of the
  // file reads as a fee record.
  r.Packed(fee::ActHrs, 0).Packed(fee::ActAmt, 0);
  r.Packed(fee::BilHrs, 0).Packed(fee::BilAmt, 0);
  return r.release();
}

// A description-file record with nine header bytes and then, from column 14, the last sequence
// number handed out by Finish.
std::string SequenceHeaderRecord(int last_sequence) {
  RecordText r(trdesc::kLength);
  r.Bytes(5, std::string(9, kHeaderByte));
  r.Bytes(14, Number8(last_sequence));
  return r.release();
}

// The single system options record. Only the CatXInv flag varies: AddStartRecords always passes
// false, and Finish passes the demo option.
std::string SystemOptionsRecord(bool spread_payments) {
  RecordText r(sysop::kLength);
  r.Text(sysop::PayOrder, "123456");  // fees first, then costs, FC, ST, ret
  r.Text(sysop::PayOld, "Y");
  r.Text(sysop::MatchAmt, "Y");
  r.Text(sysop::CatXInv, spread_payments ? "Y" : "N");
  r.Text(sysop::DispOpen, "Y");
  r.Text(sysop::DateFmt, "M");
  r.Text(sysop::FlagFut, " 30");
  r.Text(sysop::FlagPast, " 90");
  r.Text(sysop::ClCaAdd, "y");  // lower case: the billing log is written
  r.Text(sysop::CaseID, "N");
  r.Text(sysop::HrsRnd, "1");
  r.Text(sysop::ClSalesTax, "N");
  r.Text(sysop::ClFinChg, "N");
  r.Text(sysop::UniqueCaseSuffix, "N");
  r.Fill(sysop::ValFlags, 'N');
  r.Text(sysop::ExcludeZero, "Y");
  return r.release();
}

BillingTerms StandardTerms() {
  BillingTerms t;
  t.key = "###2";
  t.description = "Standard terms";
  t.finance_rate = "1.5";
  t.finance_minimum = "";
  t.finance_days = "30";
  t.sales_tax_rate = "6.5";
  return t;
}

// Copies each BillingTerms field into its terms-layout slot, writing the compound flag as "Y" or
// "N".
std::string BillingTermsRecord(const BillingTerms& t) {
  RecordText r(terms::kLength);
  r.Text(terms::Key, t.key);
  r.Text(terms::Description, t.description);
  r.Text(terms::TransferNarrative, t.transfer_narrative);
  r.Text(terms::FinanceRate, t.finance_rate);
  r.Text(terms::FinanceMinimum, t.finance_minimum);
  r.Text(terms::FinanceDays, t.finance_days);
  r.Text(terms::SalesTaxRate, t.sales_tax_rate);
  r.Text(terms::CompoundFinance, t.compound ? "Y" : "N");
  return r.release();
}

// A 40-column switch string that is blank except for 'Y' at 1-based positions 13 to 16 and 37 to
// 40.
std::string DefaultGlSwitches() {
  std::string s(40, ' ');
  // pos - 1 converts the 1-based column to the string index.
  for (int pos : {13, 14, 15, 16, 37, 38, 39, 40}) s[pos - 1] = 'Y';
  return s;
}

std::string GlControlRecord(std::string_view switches) {
  RecordText r(glcontrol::kLength);
  r.Text(glcontrol::Key, "    B");
  r.Text(glcontrol::Switches, switches);
  r.Text(glcontrol::Description, "Billing interface");
  return r.release();
}

std::string WorkstationRecord(std::string_view number, std::string_view name) {
  RecordText r(wsname::kLength);
  r.Text(wsname::Number, number);
  r.Text(wsname::Name, name);
  return r.release();
}

// Inserts the two header records at the front of the fee and description files so that they come
// first. It appends the options, standard terms and GL control records to their files. Finish
// writes its own copies of these records, so this function covers an office built some other way.
void AddStartRecords(Office* office, int invoice, int sequence) {
  auto& rec = office->records;
  rec[kFeeFile].insert(rec[kFeeFile].begin(), InvoiceHeaderRecord(invoice));
  rec[kTrDescFile].insert(rec[kTrDescFile].begin(),
                          SequenceHeaderRecord(sequence));
  rec[kSysopFile].push_back(SystemOptionsRecord(false));
  rec[kTermsFile].push_back(BillingTermsRecord(StandardTerms()));
  rec[kGlControlFile].push_back(GlControlRecord(DefaultGlSwitches()));
}

// The small size keeps these defaults, and its transaction target of 0 means only the matter count
// limits it.
Office BuildDemoOffice(const DemoOptions& options) {
  demo::Builder builder(options, DemoRunDates());
  // Ordinary matters and fee and cost transactions to reach: clients are
  // added until both are reached.
  int attorneys = 8, paralegals = 4, staff = 2;
  int matters = 100;
  int64_t transactions = 0;
  switch (options.size) {
    case OfficeSize::kSmall: break;
    case OfficeSize::kMedium:
      attorneys = 20, paralegals = 10, staff = 4;
      matters = 1500, transactions = 75000;
      break;
    case OfficeSize::kLarge:
      attorneys = 45, paralegals = 25, staff = 8;
      matters = 10000, transactions = 500000;
      break;
  }
  builder.AddEmployees(attorneys, paralegals, staff);
  builder.AddRuleMatters();
  // Both targets must be reached. Each client adds one to five matters, so the final matter count
  // can overshoot the target.
  while (builder.matter_count() < matters ||
         builder.transaction_count() < transactions) {
    builder.AddOrdinaryClient();
  }
  return builder.Finish();
}

namespace demo {

// Adds a fixed increment to the state, then mixes the result with xor-shifts and multiplies to
// give 64 bits. The output depends only on the seed and the number of calls made.
uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Both ends are inclusive: Range(0, 25) yields 26 values. If hi is not above lo, it returns lo
// without drawing a number.
int64_t Rng::Range(int64_t lo, int64_t hi) {
  if (hi <= lo) return lo;
  // The span is computed unsigned so that hi - lo + 1 cannot overflow a signed value.
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  return lo + static_cast<int64_t>(Next() % span);
}

namespace {

int64_t Sum(const Amounts& a) {
  int64_t s = 0;
  for (int64_t v : a) s += v;
  return s;
}

// Sales tax of the gathered amounts under tax code `code` (bit 4 fees,
// bit 2 direct costs, bit 1 indirect costs) at `rate_bp` hundredths of a
// percent, rounded to the cent.
int64_t SalesTax(char code, const Amounts& a, int64_t rate_bp) {
  // A code that is not a digit, or is '0', '8' or '9', yields no tax. '7' taxes all three
  // categories and '4' taxes fees only.
  const int c = code >= '0' && code <= '9' ? code - '0' : 0;
  if (c < 1 || c > 7) return 0;
  int64_t base = 0;
  if (c & 4) base += a[kFee];
  if (c & 2) base += a[kDirect];
  if (c & 1) base += a[kIndirect];
  // Adding 5000 rounds half up. For example, a fee of 10000 cents at 650 gives (6500000 + 5000) /
  // 10000 = 650, which is 6.50.
  return (base * rate_bp + 5000) / 10000;
}

// Trimmed alt format "TX8" taxes at 8 percent. Every other format, including an empty one, taxes
// at 6.5 percent.
int64_t TaxRateBp(const std::string& alt_fmt) {
  return Trim(alt_fmt) == "TX8" ? 800 : 650;
}

// Weekend days move back to the Friday before.
Day Workday(Day d) {
  // 1970-01-01 was a Thursday: serial % 7 == 2 is Saturday, 3 Sunday.
  const int wd = ((d.serial() % 7) + 7) % 7;
  // The outer + 7 makes the remainder non-negative, so serials before the epoch also map to
  // Saturday and Sunday correctly.
  if (wd == 2) return d - 1;
  if (wd == 3) return d - 2;
  return d;
}

// The letters after each '+' match narrative codes that Finish writes to the table file.
const std::vector<std::string>& FeeNotes() {
  static const std::vector<std::string> notes = {
      "Telephone conference with client re status",
      "+TEL with opposing counsel",
      "Draft and revise correspondence to client",
      "+RES on limitations question",
      "Review documents produced by opposing party",
      "+CON to review settlement options",
      "Prepare for and attend hearing",
      "+DRF motion papers",
      "Review and revise agreement",
      "Meeting with client +SET",
      "+CRT for status conference",
      "Email exchange with client re scheduling",
  };
  return notes;
}

}  // namespace

// rng_ is seeded from options.seed, so every random choice in the build follows from the seed and
// the order of the calls.
Builder::Builder(const DemoOptions& options, const DemoRun& run)
    : options_(options), run_(run), rng_(options.seed) {}

// The code is the first letter of `first`, a random letter from A to Z, and the first letter of
// `last`, upper-cased. If that code is taken, the loop tries the base plus 2 through 9, then 0,
// then two letters plus n. For example, "JAS", "JAS2" … "JAS9", "JAS0", "JA11", "JA12". Each try
// scans every employee. Both names must be non-empty.
std::string Builder::NewInitials(const std::string& first,
                                 const std::string& last) {
  std::string base{first[0], static_cast<char>('A' + rng_.Range(0, 25)),
                   last[0]};
  for (char& c : base) c = static_cast<char>(std::toupper(c));
  std::string code = base;
  for (int n = 2; ; ++n) {
    bool taken = false;
    for (const Employee& e : employees_) taken |= e.code == code;
    if (!taken) return code;
    code = base + std::to_string(n % 10);
    if (n > 10) code = base.substr(0, 2) + std::to_string(n);
  }
}

void Builder::AddEmployees(int attorneys, int paralegals, int staff) {
  static const char* kDepts[] = {"LT", "RE", "ES", "FA", "CO", "EM", "BA"};
  auto add = [&](char kind, int64_t lo, int64_t hi) {
    Employee e;
    e.first = rng_.Pick(FirstNames());
    e.last = rng_.Pick(LastNames());
    e.code = NewInitials(e.first, e.last);
    // Initials are the first three characters of the code, so a code of "JA11" gets initials
    // "JA1".
    e.initials = e.code.substr(0, 3);
    e.kind = kind;
    // Attorneys draw 200.00 to 475.00, paralegals 100.00 to 170.00 and staff 60.00 to 90.00.
    e.rate = rng_.Range(lo, hi) * 500;  // in steps of 5.00
    e.dept = kDepts[rng_.Range(0, 6)];
    employees_.push_back(e);
    return static_cast<int>(employees_.size() - 1);
  };
  // Only attorneys and paralegals are indexed here. Staff are never returned by Attorney or
  // Paralegal, so staff never record time.
  for (int i = 0; i < attorneys; ++i) attorneys_.push_back(add('A', 40, 95));
  for (int i = 0; i < paralegals; ++i) paralegals_.push_back(add('P', 20, 34));
  for (int i = 0; i < staff; ++i) add('S', 12, 18);
}

// Needs AddEmployees to have added at least one attorney first. The index refers into employees_.
const Employee& Builder::Attorney() {
  return employees_[rng_.Pick(attorneys_)];
}

const Employee& Builder::Paralegal() {
  return employees_[rng_.Pick(paralegals_)];
}

// A linear search by code. It throws when no employee has the code, for example a resp1 that was
// never added.
const Employee& Builder::EmployeeByCode(const std::string& code) const {
  for (const Employee& e : employees_) {
    if (e.code == code) return e;
  }
  throw std::logic_error("no employee " + code);
}

// Clients are held by unique_ptr, so the returned reference stays valid while clients_ grows.
Client& Builder::AddClient(const std::string& last, int number) {
  auto c = std::make_unique<Client>();
  c->code = ClientCodeFrom(last, number);
  c->last = last;
  c->first = rng_.Pick(FirstNames());
  c->addr1 = std::to_string(rng_.Range(10, 9999)) + " " + rng_.Pick(Streets());
  if (rng_.Chance(20)) c->addr2 = "Suite " + std::to_string(rng_.Range(100, 950));
  const std::string& city = rng_.Pick(Cities());
  // The city text before the first '|' becomes the city and the text after it becomes state_zip.
  c->city = city.substr(0, city.find('|'));
  c->state_zip = city.substr(city.find('|') + 1);
  char phone[32];
  std::snprintf(phone, sizeof phone, "(%03d) %03d-%04d",
                static_cast<int>(rng_.Range(201, 989)),
                static_cast<int>(rng_.Range(200, 999)),
                static_cast<int>(rng_.Range(0, 9999)));
  c->phone1 = phone;
  // The client's CCA is a random attorney, and every matter later created for this client copies
  // it.
  c->cca = Attorney().code;
  clients_.push_back(std::move(c));
  return *clients_.back();
}

// Copies the client's code, CCA, tax code, finance flag and alt format at creation time. Changes
// made to the client afterwards do not reach the matter. The opening date falls within 60 days of
// the history start.
Matter& Builder::AddMatter(Client& client, const std::string& suffix) {
  auto m = std::make_unique<Matter>();
  m->client = client.code;
  m->suffix = suffix;
  m->resp1 = Attorney().code;
  m->cca = client.cca;
  m->sales_tax = client.sales_tax;
  m->finance = client.finance;
  m->alt_fmt = client.alt_fmt;
  m->opened = run_.history_start + static_cast<int>(rng_.Range(0, 60));
  m->desc = "General representation";
  matters_.push_back(std::move(m));
  return *matters_.back();
}

// Hours are in hundredths and rates in cents. For example, 150 (1.50 h) at 25000 (250.00) gives
// 150 × 25000 / 100 = 37500, which is 375.00. With no employee given, it looks up resp1 and throws
// if resp1 is unknown. The returned reference is invalidated by the next push to m.txs.
Transaction& Builder::AddFee(Matter& m, Day date, int64_t hours,
                             const Employee* emp) {
  if (emp == nullptr) emp = &EmployeeByCode(m.resp1);
  Transaction t;
  t.type = 'F';
  t.date = date;
  t.emp = emp->code;
  t.hours = hours;
  t.actual = hours * emp->rate / 100;
  t.billable = t.actual;
  t.group = m.dept;
  m.txs.push_back(t);
  ++transactions_;
  return m.txs.back();
}

// Books 1.00 hour under resp1, then replaces both amounts with the fixed amount.
Transaction& Builder::AddFeeAmount(Matter& m, Day date, int64_t amount) {
  Transaction& t = AddFee(m, date, 100);
  t.actual = t.billable = amount;
  return t;
}

// sub is 'D' for direct or 'I' for indirect; BillUpTo files any sub other than 'D' as indirect.
Transaction& Builder::AddCost(Matter& m, Day date, char sub, int64_t amount) {
  Transaction t;
  t.type = 'C';
  t.sub = sub;
  t.date = date;
  t.emp = m.resp1;
  t.actual = t.billable = amount;
  m.txs.push_back(t);
  ++transactions_;
  return m.txs.back();
}

// Gathers the transactions that are unbilled (negative bill index), not on hold 'H', and dated on
// or before `date`. It then adds them to `extra`, computes tax and records one bill. The bill
// index is a position in m.bills; Finish turns it into an invoice number.
int Builder::BillUpTo(Matter& m, Day date, const Amounts& extra) {
  Amounts a = extra;
  std::vector<size_t> billed;
  for (size_t i = 0; i < m.txs.size(); ++i) {
    Transaction& t = m.txs[i];
    if (t.bill >= 0 || t.hndr == 'H' || t.date > date) continue;
    const int cat = t.type == 'F' ? kFee : t.sub == 'D' ? kDirect : kIndirect;
    a[cat] += t.billable;
    billed.push_back(i);
  }
  // With nothing new and no extra amounts, no bill is made and it returns -1. A finance charge
  // alone is enough to force a bill.
  if (billed.empty() && Sum(extra) == 0) return -1;
  // The tax base is the gathered fees and costs only; the finance amount passed in `extra` is
  // never taxed.
  a[kSalesTax] += SalesTax(m.sales_tax, a, TaxRateBp(m.alt_fmt));
  const int bill = AddBilling(m, date, a);
  // Marking happens after AddBilling, so the indices always point at the bill just pushed.
  for (size_t i : billed) m.txs[i].bill = bill;
  return bill;
}

// Cut date equals the bill date. Returns the new entry's index in m.bills.
int Builder::AddBilling(Matter& m, Day date, const Amounts& amounts, char phb) {
  BillEntry b;
  b.type = 'B';
  b.date = date;
  b.cut = date;
  b.phb = phb;
  b.group = "  ";
  b.amounts = amounts;
  m.bills.push_back(b);
  return static_cast<int>(m.bills.size() - 1);
}

// Starts from the bill's own amounts and adds every non-bill entry applied to it. Payments and
// adjustments hold negative amounts, so they reduce the open balance. Retainer entries do not
// count against the retainer slot.
Amounts Builder::OpenAmounts(const Matter& m, int bill) const {
  Amounts open = m.bills[bill].amounts;
  for (const BillEntry& e : m.bills) {
    if (e.type == 'B' || e.applies_to != bill) continue;
    for (int c = 0; c < 6; ++c) {
      if (e.type == 'R' && c == kRetainer) continue;
      open[c] += e.amounts[c];
    }
  }
  return open;
}

// Spreads `amount` over the open slots in slot order. For example, with open fee 300.00, cost
// 50.00 and an amount of 320.00, the entry gets fee -300.00 and cost -20.00. Any amount beyond the
// open total is not recorded. Returns the amount actually applied.
int64_t Builder::Apply(Matter& m, char type, Day date, int bill,
                       int64_t amount) {
  Amounts open = OpenAmounts(m, bill);
  BillEntry e;
  e.type = type;
  e.date = date;
  e.cut = date;
  e.group = "  ";
  e.applies_to = bill;
  int64_t left = amount;
  for (int c = 0; c < 6 && left > 0; ++c) {
    if (open[c] <= 0) continue;
    const int64_t part = std::min(open[c], left);
    e.amounts[c] = -part;
    open[c] -= part;
    left -= part;
  }
  // If nothing could be applied, because no slot is open or the amount is not positive, no entry
  // is recorded and it returns 0.
  if (left == amount) return 0;
  m.bills.push_back(e);
  bool settled = true;
  // The bill is settled only when all six slots are exactly zero. A negative slot keeps it
  // unsettled.
  for (int64_t v : open) settled &= v == 0;
  if (settled) {
    char& phb = m.bills[bill].phb;
    // A bill on hold 'H' becomes 'B' and any other bill becomes 'P'.
    phb = phb == 'H' ? 'B' : 'P';
  }
  return amount - left;
}

// Holds the whole amount as a negative retainer slot and sets no bill index. Finish therefore
// gives it no invoice and leaves it out of the case-to-date payments.
void Builder::AddUnapplied(Matter& m, char type, Day date, int64_t amount) {
  BillEntry e;
  e.type = type;
  e.date = date;
  e.cut = date;
  e.group = "  ";
  e.amounts[kRetainer] = -amount;
  m.bills.push_back(e);
}

void Builder::AddRetainerFunds(Matter& m, Day date, int64_t amount) {
  BillEntry e;
  e.type = 'R';
  e.date = date;
  e.cut = date;
  e.group = "  ";
  e.amounts[kRetainer] = amount;
  m.bills.push_back(e);
}

// The department argument is ignored; the note is drawn from one list for every department.
std::string Builder::RandomFeeNote(const std::string&) {
  return rng_.Pick(FeeNotes());
}

// About one pick in five yields a company name instead of a last name.
void Builder::AddOrdinaryClient() {
  std::string last;
  const bool company = rng_.Chance(20);
  last = company ? rng_.Pick(Companies()) : rng_.Pick(LastNames());
  // Ordinary clients are numbered from 101 per code prefix; the rule
  // clients use 001-099.
  const std::string prefix = ClientCodeFrom(last, 0).substr(0, 4);
  // The counter is per four-letter prefix, so two clients picked as "Abernathy" become ABER101 and
  // ABER102.
  int& next = next_number_[prefix];
  if (next < 101) next = 101;
  Client& client = AddClient(last, next++);
  if (company) {
    client.first.clear();
    client.second_line = "Attn: " + rng_.Pick(FirstNames()) + " " +
                         rng_.Pick(LastNames());
  }
  // These flags must be set before the matters are added, because AddMatter copies them from the
  // client.
  if (rng_.Chance(15)) client.finance = 'Y';
  if (rng_.Chance(8)) client.sales_tax = rng_.Chance(50) ? '4' : '7';
  if (rng_.Chance(25)) {
    client.phone2 = "(555) " + std::to_string(rng_.Range(200, 999)) + "-" +
                    std::to_string(rng_.Range(1000, 9999));
  }

  const int64_t roll = rng_.Range(1, 100);
  // Of the rolls from 1 to 100, 45 give one matter, 30 give two, 17 give three and 8 give five.
  const int matters = roll <= 45 ? 1 : roll <= 75 ? 2 : roll <= 92 ? 3 : 5;
  for (int i = 1; i <= matters; ++i) {
    Matter& m = AddMatter(client, std::to_string(i));
    const std::string& subject = rng_.Pick(MatterSubjects());
    // Department, type1 and the fee group of every fee all come from the subject's two-character
    // prefix.
    m.dept = subject.substr(0, 2);
    std::string desc = subject.substr(2);
    const size_t hole = desc.find("{}");
    if (hole != std::string::npos) {
      desc.replace(hole, 2, rng_.Pick(LastNames()));
    }
    m.desc = desc;
    m.type1 = m.dept;
    // Overrides the attorney that AddMatter chose.
    m.resp1 = Attorney().code;
    if (rng_.Chance(30)) m.resp2 = Attorney().code;
    if (rng_.Chance(30)) {
      char alt[24];
      std::snprintf(alt, sizeof alt, "%02d-%s-%05d",
                    static_cast<int>(rng_.Range(21, 24)),
                    m.dept == "LT" ? "CV" : m.dept == "BA" ? "BK" : "PR",
                    static_cast<int>(rng_.Range(1, 99999)));
      m.alt_id = alt;
    }
    const int64_t bcc = rng_.Range(1, 100);
    // Of the rolls from 1 to 100, 80 bill monthly, 15 quarterly and 5 annually; fees and costs
    // share the cycle.
    m.fee_bcc = m.cost_bcc = bcc <= 80 ? 'M' : bcc <= 95 ? 'Q' : 'A';
    if (rng_.Chance(3)) {
      m.status1 = 'U';
      m.threshold = 250;
    }
    // Replaces AddMatter's 60-day window with one of 320 days.
    m.opened = run_.history_start + static_cast<int>(rng_.Range(0, 320));
    m.fee_budget = rng_.Chance(30) ? rng_.Range(50, 400) * 10000 : 0;
    if (rng_.Chance(20)) {
      m.desc_lines.push_back("Opposing counsel: " + rng_.Pick(FirstNames()) + " " +
                             rng_.Pick(LastNames()));
      if (rng_.Chance(50)) {
        m.desc_lines.push_back("Referred by " + rng_.Pick(FirstNames()) + " " +
                               rng_.Pick(LastNames()));
      }
    }
    if (rng_.Chance(15)) {
      // A second phase uses "LT" for corporate matters and "CO" for all others, so the two groups
      // always differ.
      m.phases.push_back({m.dept, static_cast<int>(rng_.Range(10, 80)), 0});
      m.phases.push_back({m.dept == "CO" ? "LT" : "CO",
                          static_cast<int>(rng_.Range(5, 20)), 0});
    } else if (rng_.Chance(8)) {
      m.phases.push_back({m.dept, 0, static_cast<int>(rng_.Range(20, 200)) * 100});
    }
    SimulateHistory(m);
  }
}

// Adds fee and cost entries within the matter's open period, sorts them by date, then replays each
// billing cycle up to the month before the bill date. Each cycle adds finance, a bill, and
// possibly payments and adjustments.
void Builder::SimulateHistory(Matter& m) {
  int mean = 16;
  if (options_.size != OfficeSize::kSmall) mean = 42;
  // The small size gives 8 to 24 fees and 2 to 6 costs; larger sizes give 21 to 63 fees and 5 to
  // 15 costs.
  const int fees = static_cast<int>(rng_.Range(mean / 2, mean * 3 / 2));
  const int costs = static_cast<int>(rng_.Range(mean / 8, mean * 3 / 8));
  const int days = run_.tran_to - m.opened;
  for (int i = 0; i < fees; ++i) {
    // Dates falling on a weekend are pulled back to the Friday before.
    const Day d = Workday(m.opened + static_cast<int>(rng_.Range(0, days)));
    const int64_t who = rng_.Range(1, 100);
    // Of the rolls from 1 to 100, 1 to 60 go to resp1, 61 to 80 to a random attorney and the rest
    // to a paralegal.
    const Employee& emp = who <= 60 ? EmployeeByCode(m.resp1)
                          : who <= 80 ? Attorney() : Paralegal();
    Transaction& t = AddFee(m, d, rng_.Range(1, 40) * 10, &emp);
    if (rng_.Chance(5)) t.billable = t.actual * 9 / 10;  // written down
    if (rng_.Chance(1)) t.hndr = 'H';
    if (rng_.Chance(25)) t.note = RandomFeeNote(m.dept);
  }
  for (int i = 0; i < costs; ++i) {
    const Day d = Workday(m.opened + static_cast<int>(rng_.Range(0, days)));
    const bool direct = rng_.Chance(60);
    Transaction& t = AddCost(m, d, direct ? 'D' : 'I',
                             direct ? rng_.Range(1500, 85000)
                                    : rng_.Range(50, 6000));
    t.note = direct ? "Filing fee" : "Photocopies and postage";
  }
  // Sorting reorders m.txs, so no Transaction reference taken above may be used after this point.
  // Finish writes fees and assigns their sequence numbers in this date order.
  std::sort(m.txs.begin(), m.txs.end(),
            [](const Transaction& a, const Transaction& b) {
              return a.date < b.date;
            });

  // Billing cycles up to the month before the demo run.
  std::vector<Day> cycles;
  // The first cycle is the month end of the opening month. Each step moves one day past a month
  // end and takes that month's end.
  const Day last_cycle = run_.bill_date.AddMonths(-1).MonthEnd();
  for (Day d = m.opened.MonthEnd(); d <= last_cycle;
       d = (d + 1).MonthEnd()) {
    const int month = d.month();
    // Quarterly matters bill only in months 3, 6, 9 and 12, and annual matters only in December.
    if (m.fee_bcc == 'M' ||
        (m.fee_bcc == 'Q' && month % 3 == 0) ||
        (m.fee_bcc == 'A' && month == 12)) {
      cycles.push_back(d);
    }
  }
  for (Day cycle : cycles) {
    Amounts extra{};
    if (m.finance == 'Y') {
      // 1.5 % of what has been open for more than 30 days.
      int64_t base = 0;
      for (size_t b = 0; b < m.bills.size(); ++b) {
        const BillEntry& e = m.bills[b];
        // Only bills still open (phb blank) and dated at least 30 days before the cycle count
        // towards the base.
        if (e.type != 'B' || e.phb != ' ' || e.date > cycle - 30) continue;
        const Amounts open = OpenAmounts(m, static_cast<int>(b));
        base += open[kFee] + open[kDirect] + open[kIndirect] + open[kSalesTax];
      }
      // The result rounds down. For example, a base of 100000 gives 1500, which is 15.00.
      extra[kFinance] = base * 15 / 1000;
    }
    // A cycle with no new work and no finance charge makes no bill and draws no payment.
    const int bill = BillUpTo(m, cycle, extra);
    if (bill < 0) continue;
    if (!rng_.Chance(85)) continue;
    // The payment falls 15 to 75 days after the cycle, moved off weekends. A date after the window
    // means the bill stays unpaid.
    const Day paid = Workday(cycle + static_cast<int>(rng_.Range(15, 75)));
    if (paid > run_.tran_to) continue;
    const int64_t due = Sum(m.bills[bill].amounts);
    if (paid > run_.tran_to - 20) {
      // Received lately and not applied yet: the demo run applies it.
      AddUnapplied(m, 'P', paid, due);
      continue;
    }
    // The amount is either the full amount due or 50 to 90 percent of it. The amount due includes
    // finance and tax.
    const int64_t amount = rng_.Chance(75) ? due : due * rng_.Range(50, 90) / 100;
    Apply(m, 'P', paid, bill, amount);
    if (rng_.Chance(4)) {
      // The adjustment is at least 1.00. It records nothing if the payment already settled the
      // bill.
      Apply(m, 'A', paid + 3, bill, std::max<int64_t>(100, due / 20));
    }
  }
}

// Builds all files from the in-memory matters, clients and employees. It must run after every
// matter is complete, because invoice and sequence numbers are assigned here in one pass.
Office Builder::Finish() {
  Office office;
  auto& rec = office.records;

  // Matters in key order, their billings numbered in date order.
  std::vector<Matter*> matters;
  for (auto& m : matters_) matters.push_back(m.get());
  auto key = [](const Matter* m) {
    return LeftJustify(m->client, 7) + RightJustify(m->suffix, 7);
  };
  // The matters are sorted by the same 14-character key as RuleMatter::Key. This order fixes the
  // order of the file records and of the sequence numbers.
  std::sort(matters.begin(), matters.end(),
            [&](const Matter* a, const Matter* b) { return key(a) < key(b); });
  std::vector<std::tuple<int, std::string, BillEntry*>> billings;
  for (Matter* m : matters) {
    for (BillEntry& b : m->bills) {
      if (b.type == 'B') billings.emplace_back(b.date.serial(), key(m), &b);
    }
  }
  // Sorts by date serial, then by key. The stable sort keeps a matter's bills of the same date in
  // their original order.
  std::stable_sort(billings.begin(), billings.end(),
                   [](const auto& a, const auto& b) {
                     return std::tie(std::get<0>(a), std::get<1>(a)) <
                            std::tie(std::get<0>(b), std::get<1>(b));
                   });
  // Invoices start at 1001. Afterwards, `invoice` holds the last number used, or 1000 if there
  // were no bills, and goes into the fee header.
  int invoice = 1000;
  for (auto& entry : billings) std::get<2>(entry)->invoice = ++invoice;

  // Lets each matter find its client. A matter without a client gets no address record and an
  // empty last-name field.
  std::map<std::string, const Client*> by_code;
  for (const auto& cl : clients_) by_code[cl->code] = cl.get();

  // One counter runs across fee and bill records: each matter's transactions come first, then its
  // billing entries. The final value goes into the sequence header.
  int sequence = 0;
  std::vector<std::string>& fees = rec[kFeeFile];
  std::vector<std::string>& bills = rec[kBillFile];
  std::vector<std::string>& descriptions = rec[kTrDescFile];
  for (Matter* m : matters) {
    const std::string case_key = key(m);
    std::array<int64_t, matter::kCtdSlots> ctd{};
    for (const Transaction& t : m->txs) {
      const std::string seq = Number8(++sequence);
      // An unbilled transaction leaves the invoice field blank.
      std::string inv = t.bill >= 0 ? Number8(m->bills[t.bill].invoice) : "";
      RecordText r(fee::kLength);
      r.Text(fee::ClientCode, m->client).Right(fee::CaseSuffix, m->suffix);
      r.Text(fee::TrType, std::string(1, t.type)).Date(fee::TrDate, t.date);
      r.Text(fee::SubType, std::string(1, t.sub)).Text(fee::ActEmp, t.emp);
      // The entry date runs 0 to 2 days after the transaction date, following the sequence number.
      r.Date(fee::EntryDate, t.date + static_cast<int>(sequence % 3));
      r.Text(fee::HNDR, std::string(1, t.hndr)).Text(fee::GroupCode, t.group);
      r.Packed(fee::ActHrs, t.hours).Packed(fee::ActAmt, t.actual);
      r.Text(fee::BilEmp, t.emp).Packed(fee::BilHrs, t.hours);
      r.Packed(fee::BilAmt, t.billable);
      r.Text(fee::Invoice, inv).Text(fee::Sequence, seq);
      fees.push_back(r.release());
      // A note becomes a description record keyed by the same sequence number with suffix "1".
      if (!t.note.empty()) {
        RecordText d(trdesc::kLength);
        d.Text(trdesc::SequenceNumber, seq).Text(trdesc::SequenceSuffix, "1");
        d.Text(trdesc::Description, t.note);
        descriptions.push_back(d.release());
      }
      if (t.type == 'F') {
        ctd[matter::kCtdActFees] += t.actual;
        ctd[matter::kCtdFeeHours] += t.hours;
      } else {
        ctd[t.sub == 'D' ? matter::kCtdDirCost : matter::kCtdIndirectCost] +=
            t.actual;
      }
    }
    for (const BillEntry& b : m->bills) {
      // A bill carries its own invoice and an applied entry carries the invoice of its bill.
      // Unapplied entries carry none, and their field is written blank.
      const int inv = b.type == 'B' ? b.invoice
                      : b.applies_to >= 0 ? m->bills[b.applies_to].invoice
                                          : 0;
      RecordText r(bill::kLength);
      r.Text(bill::ClientCode, m->client).Right(bill::CaseSuffix, m->suffix);
      r.Text(bill::TrType, std::string(1, b.type)).Date(bill::TrDate, b.date);
      r.Date(bill::CutDate, b.cut).Text(bill::PHB, std::string(1, b.phb));
      r.Text(bill::GroupCode, b.group);
      // All six amount slots are written, including retainer.
      for (int c = 0; c < 6; ++c) r.Packed(bill::kAmounts[c], b.amounts[c]);
      r.Text(bill::Invoice, inv ? Number8(inv) : "");
      r.Text(bill::Sequence, Number8(++sequence));
      bills.push_back(r.release());
      if (b.type == 'B') {
        // Billings add all six slots. The adjustment totals below, like payments, negate the
        // stored negative amounts and cover only five slots.
        for (int c = 0; c < 6; ++c) ctd[matter::kCtdFeeBillings + c] += b.amounts[c];
      } else if (b.type == 'P' && b.applies_to >= 0) {
        // Retainer payments stay out of the case-to-date totals: the
        // billing generator subtracts them from the retainer funds it
        // finds in the bill file.
        for (int c = 0; c < 5; ++c) ctd[matter::kCtdFeePayments + c] -= b.amounts[c];
      } else if (b.type == 'A' && b.applies_to >= 0) {
        for (int c = 0; c < 5; ++c) ctd[matter::kCtdFeeAdjustments + c] -= b.amounts[c];
      }
    }

    RecordText c(matter::kLength);
    c.Text(matter::ClientCode, m->client).Right(matter::CaseSuffix, m->suffix);
    c.Text(matter::AltID, m->alt_id).Text(matter::AltFmt, m->alt_fmt);
    c.Text(matter::DescLine1, m->desc).Text(matter::RespAtty1, m->resp1);
    c.Text(matter::RespAtty2, m->resp2).Text(matter::RespAtty3, "");
    c.Text(matter::DeptCode, m->dept).Text(matter::Type1Code, m->type1);
    c.Text(matter::Type2Code, m->type2).Text(matter::Type3Code, m->type3);
    c.Text(matter::SalesTax, std::string(1, m->sales_tax));
    c.Text(matter::FinanceCharge, std::string(1, m->finance));
    c.Text(matter::FeeBCC, std::string(1, m->fee_bcc));
    c.Text(matter::CostBCC, std::string(1, m->cost_bcc));
    c.Text(matter::Status1, std::string(1, m->status1));
    c.Text(matter::Status2, std::string(1, m->status2));
    c.Text(matter::BillRateCode, m->rate_code);
    c.Text(matter::RTCode, std::string(1, m->rt_code));
    c.Text(matter::LeftJustCaseSfx, m->suffix);
    // count is tested first so that operator[] does not insert an empty entry for an unknown code.
    const Client* client = by_code.count(m->client) ? by_code[m->client] : nullptr;
    c.Text(matter::First10LastName, client ? client->last : "");
    c.Text(matter::CCACode, m->cca);
    c.Packed(matter::Threshhold, m->threshold);
    c.Packed(matter::FeeBudget, m->fee_budget).Packed(matter::CostBudget, 0);
    c.Packed(matter::RetainerMin, m->retainer_min);
    c.Date(matter::DateOpened, m->opened);
    c.Date(matter::DateLastUpdate, run_.tran_to);
    // The last payment date is taken from every 'P' entry, including unapplied ones. The field
    // stays unwritten if the matter has none.
    Day last_payment;
    bool any_payment = false;
    for (const BillEntry& b : m->bills) {
      if (b.type == 'P' && (!any_payment || b.date > last_payment)) {
        last_payment = b.date;
        any_payment = true;
      }
    }
    if (any_payment) c.Date(matter::DateLastPmt, last_payment);
    for (int s = 0; s < matter::kCtdSlots; ++s) c.Packed(matter::Ctd(s), ctd[s]);
    c.Text(matter::LeftCaseClient, LeftJustify(m->suffix, 7) + m->client);
    c.Text(matter::RightCaseClient, RightJustify(m->suffix, 7) + m->client);
    rec[kCaseFile].push_back(c.release());

    // One billing address per matter, keyed by the case key and copied from the client.
    if (client) {
      RecordText a(caseaddr::kLength);
      a.Text(caseaddr::Code, case_key).Text(caseaddr::AddressType, "B");
      // Trim drops the leading space left when a company client has no first name.
      a.Text(caseaddr::FullName, Trim(client->first + " " + client->last));
      a.Text(caseaddr::SecondNameLine, client->second_line);
      a.Text(caseaddr::AddLine1, client->addr1);
      a.Text(caseaddr::AddLine2, client->addr2);
      a.Text(caseaddr::City, client->city);
      a.Text(caseaddr::StateZip, client->state_zip);
      a.Text(caseaddr::Phone1, client->phone1);
      a.Text(caseaddr::Phone2, client->phone2);
      rec[kCaseAddrFile].push_back(a.release());
    }
    // Description lines are numbered "01", "02" and so on. Line "99" is a separate flag record for
    // reserve matters.
    int line = 0;
    for (const std::string& text : m->desc_lines) {
      char num[16];
      std::snprintf(num, sizeof num, "%02d", ++line);
      RecordText d(casedesc::kLength);
      d.Text(casedesc::ClientCode, m->client).Right(casedesc::CaseSuffix, m->suffix);
      d.Text(casedesc::DescNum, num).Text(casedesc::Descr, text);
      rec[kCaseDescFile].push_back(d.release());
    }
    if (m->reserve) {
      RecordText d(casedesc::kLength);
      d.Text(casedesc::ClientCode, m->client).Right(casedesc::CaseSuffix, m->suffix);
      d.Text(casedesc::DescNum, "99").Text(casedesc::Descr, "Y");
      rec[kCaseDescFile].push_back(d.release());
    }
    for (const Matter::Phase& p : m->phases) {
      char text[64];
      // Writes at column 5: client left-justified in 7, suffix right-justified in 7, group in 2,
      // hours in 5 and dollars in 8, which makes 29 characters in a 64-byte buffer.
      std::snprintf(text, sizeof text, "%-7s%7s%-2s%5d%8d", m->client.c_str(),
                    m->suffix.c_str(), p.group.c_str(), p.hours, p.dollars);
      RecordText r(phase::kLength);
      r.Bytes(5, text);
      rec[kPhaseFile].push_back(r.release());
    }
    office.fee_transactions += static_cast<int64_t>(m->txs.size());
    office.bill_transactions += static_cast<int64_t>(m->bills.size());
  }
  office.matters = static_cast<int>(matters.size());

  std::vector<Client*> clients;
  for (auto& c : clients_) clients.push_back(c.get());
  // Client records are written in code order, independent of matter order.
  std::sort(clients.begin(), clients.end(),
            [](const Client* a, const Client* b) { return a->code < b->code; });
  for (const Client* cl : clients) {
    RecordText r(client::kLength);
    // The first six characters of the name, upper-cased, including any spaces or punctuation.
    std::string cap = cl->last.substr(0, 6);
    for (char& ch : cap) ch = static_cast<char>(std::toupper(ch));
    r.Text(client::Code, cl->code).Text(client::CapLastName, cap);
    r.Text(client::FirstName, cl->first).Text(client::LastName, cl->last);
    r.Text(client::SecondNameLine, cl->second_line);
    r.Text(client::AddLine1, cl->addr1).Text(client::AddLine2, cl->addr2);
    r.Text(client::City, cl->city).Text(client::StateZip, cl->state_zip);
    r.Text(client::Phone1, cl->phone1).Text(client::Phone2, cl->phone2);
    r.Text(client::OfficeCode, cl->office).Text(client::CCACode, cl->cca);
    r.Text(client::Type1Code, "").Text(client::BillRateCode, "01");
    r.Text(client::SalesTax, std::string(1, cl->sales_tax));
    r.Text(client::FinanceCharge, std::string(1, cl->finance));
    r.Text(client::AltBillFmtCode, cl->alt_fmt).Text(client::Active, "Y");
    r.Packed(client::Threshhold, cl->threshold);
    rec[kClientFile].push_back(r.release());
  }
  office.clients = static_cast<int>(clients.size());

  // Employees are written in creation order, all in office "01" and active.
  for (const Employee& e : employees_) {
    RecordText r(employee::kLength);
    r.Text(employee::Code, e.code).Text(employee::Initials, e.initials);
    r.Text(employee::FirstName, e.first).Text(employee::LastName, e.last);
    r.Text(employee::OfficeCode, "01").Text(employee::DeptCode, e.dept);
    r.Text(employee::Kind, std::string(1, e.kind));
    r.Packed(employee::Rate, e.rate).Text(employee::Active, "Y");
    rec[kEmployeeFile].push_back(r.release());
  }
  office.employees = static_cast<int>(employees_.size());

  // Code tables: fee group codes (Vellum's group list), narrative codes,
  // bill cycle codes.
  struct Code { const char* type; const char* code; const char* text; };
  static const Code kCodes[] = {
      {"GF", "A1", "Appeals - record and first instance"},
      {"GF", "AB", "Appeals - briefing and argument"},
      {"GF", "BA", "Bankruptcy"},
      {"GF", "CO", "Corporate and commercial"},
      {"GF", "EM", "Employment"},
      {"GF", "ES", "Estates and trusts"},
      {"GF", "FA", "Family law"},
      {"GF", "LT", "Litigation"},
      {"GF", "RE", "Real estate"},
      {"B ", "A", "Annual billing"},
      {"B ", "B", "Billed with the fee cycle"},
      {"B ", "M", "Monthly billing"},
      {"B ", "Q", "Quarterly billing"},
      {"N ", "CON", "conference with client"},
      {"N ", "CRT", "court appearance"},
      {"N ", "DRF", "drafting"},
      {"N ", "RES", "legal research"},
      {"N ", "RTN", "transfer from retainer funds"},
      {"N ", "SET", "settlement negotiations"},
      {"N ", "TEL", "telephone conference"},
  };
  // Each two-character type is split into a type code and a transaction type; the "B " and "N "
  // rows carry a blank second character.
  for (const Code& code : kCodes) {
    RecordText r(table::kLength);
    r.Text(table::TypeCode, std::string(1, code.type[0]));
    r.Text(table::TransactionType, std::string(1, code.type[1]));
    r.Text(table::Code, code.code).Text(table::Description, code.text);
    rec[kTableFile].push_back(r.release());
  }

  // Billing terms: the standard terms and the alternate formats the rule
  // matters use.
  std::vector<BillingTerms> all_terms = {StandardTerms()};
  // BillingTerms is built positionally, so these arguments must follow the order of its members.
  auto add_terms = [&](const char* key, const char* description,
                       const char* rate, const char* minimum, const char* days,
                       const char* tax, bool compound, const char* narrative) {
    all_terms.push_back(BillingTerms{key, description, rate, minimum, days, tax,
                                     compound, narrative});
  };
  add_terms("CMP2", "Compounded finance charges", "1.5", "", "30", "6.5", true, "");
  add_terms("MIN2", "Finance charge with minimum", "1.0", "25.00", "30", "6.5", false, "");
  add_terms("TX82", "Sales tax at 8 percent", "1.5", "", "30", "8", false, "");
  add_terms("RTN2", "Retainer transfers narrated", "1.5", "", "30", "6.5", false, "RTN");
  add_terms("D602", "Finance charge after 60 days", "1.5", "", "60", "6.5", false, "");
  // Finish writes every terms record itself, the standard one included.
  for (const BillingTerms& t : all_terms) {
    rec[kTermsFile].push_back(BillingTermsRecord(t));
  }

  // The headers are inserted last, so they carry the final invoice and sequence counters and still
  // come first in their files.
  rec[kFeeFile].insert(rec[kFeeFile].begin(), InvoiceHeaderRecord(invoice));
  rec[kTrDescFile].insert(rec[kTrDescFile].begin(), SequenceHeaderRecord(sequence));
  // Unlike AddStartRecords, this passes the spread_payments option through.
  rec[kSysopFile].push_back(SystemOptionsRecord(options_.spread_payments));
  rec[kGlControlFile].push_back(GlControlRecord(DefaultGlSwitches()));
  return office;
}

}  // namespace demo
}  // namespace cv::suite
