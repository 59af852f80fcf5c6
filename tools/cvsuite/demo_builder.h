// Internals of the demo office: the in-memory office before it becomes
// records, and the builder that the ordinary matters and the rule matters
// share.
#ifndef TOOLS_CVSUITE_DEMO_BUILDER_H
#define TOOLS_CVSUITE_DEMO_BUILDER_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo_office.h"
#include "record_text.h"

namespace cv::suite::demo {

// splitmix64: a small generator whose output is the same on every platform
// and library (std:: distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in [lo, hi].
  int64_t Range(int64_t lo, int64_t hi);
  bool Chance(int percent) { return Range(1, 100) <= percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Range(0, items.size() - 1))];
  }

 private:
  uint64_t state_;
};

using Amounts = std::array<int64_t, 6>;  // fee, dc, ic, fc, st, ret (cents)
enum Category { kFee = 0, kDirect, kIndirect, kFinance, kSalesTax, kRetainer };

struct Employee {
  std::string code;  // up to 4 characters
  std::string initials;
  std::string first, last;
  char kind = 'A';   // A attorney, P paralegal, S staff
  int64_t rate = 0;  // cents per hour
  std::string dept;
};

struct Client {
  std::string code;  // 7 characters
  std::string first, last, second_line;
  std::string addr1, addr2, city, state_zip, phone1, phone2;
  std::string office = "01";
  std::string cca;
  char sales_tax = '0';
  char finance = 'N';
  std::string alt_fmt;
  int threshold = 0;
};

// A fee or cost transaction of Fee.cf.
struct Transaction {
  char type = 'F';      // F fee, C cost
  char sub = ' ';       // cost: D direct, I indirect
  Day date;
  std::string emp;
  int64_t hours = 0;    // hundredths of an hour
  int64_t actual = 0;   // cents
  int64_t billable = 0;
  std::string group;
  char hndr = ' ';
  int bill = -1;        // index of the matter's billing that billed it
  std::string note;     // description line for TrDesc.cf ("" for none)
};

// A record of Bill.cf: billing "B", payment "P", adjustment "A",
// retainer transfer "R".
struct BillEntry {
  char type = 'B';
  Day date;
  Day cut;              // billings: cut-off date
  char phb = ' ';
  std::string group;    // "  " or "F "
  Amounts amounts{};
  int applies_to = -1;  // P/A/R: the billing it is applied to; -1 unapplied
  int invoice = 0;      // billings: assigned after all matters are built
};

struct Matter {
  std::string client;  // code, 7
  std::string suffix;  // as typed ("1")
  std::string alt_id;
  std::string alt_fmt;
  std::string desc;
  std::string resp1, resp2, cca;
  std::string dept = "LT";
  std::string type1, type2, type3;
  char sales_tax = '0';
  char finance = 'N';
  char fee_bcc = 'M', cost_bcc = 'M';
  char status1 = ' ', status2 = ' ';
  std::string rate_code = "01";
  char rt_code = ' ';
  int threshold = 0;       // whole currency units
  int retainer_min = 0;    // whole currency units
  int64_t fee_budget = 0;  // cents
  Day opened;
  bool reserve = false;    // retainer reserve switch (Cdesc.cf line 99)
  std::vector<std::string> desc_lines;  // further Cdesc.cf lines
  std::vector<Transaction> txs;
  std::vector<BillEntry> bills;
  // Phase budgets (Vellum.cf): group code and hours or dollars.
  struct Phase { std::string group; int hours = 0; int dollars = 0; };
  std::vector<Phase> phases;
};

class Builder {
 public:
  Builder(const DemoOptions& options, const DemoRun& run);

  Rng& rng() { return rng_; }
  const DemoRun& run() const { return run_; }

  // People.
  void AddEmployees(int attorneys, int paralegals, int staff);
  const Employee& Attorney();
  const Employee& Paralegal();
  const Employee& EmployeeByCode(const std::string& code) const;

  // Clients and matters. The client's code is made from its last name
  // (four letters) and `number`.
  Client& AddClient(const std::string& last, int number);
  Matter& AddMatter(Client& client, const std::string& suffix);

  // Transactions.
  Transaction& AddFee(Matter& m, Day date, int64_t hours, const Employee* emp = nullptr);
  // A fee of exactly `amount` cents.
  Transaction& AddFeeAmount(Matter& m, Day date, int64_t amount);
  Transaction& AddCost(Matter& m, Day date, char sub, int64_t amount);

  // Bills every unbilled, billable transaction of `m` dated up to `date`:
  // a billing record with the gathered amounts (plus `extra`), dated
  // `date`. Returns the billing's index, -1 when nothing was gathered and
  // `extra` is zero.
  int BillUpTo(Matter& m, Day date, const Amounts& extra = {});
  // A billing of the given amounts that bills no transaction.
  int AddBilling(Matter& m, Day date, const Amounts& amounts, char phb = ' ');
  // A payment or adjustment of `amount` cents applied to billing `bill`,
  // spread over its open categories in the office's payment order; marks
  // the billing paid when nothing is left open. Returns the part applied.
  int64_t Apply(Matter& m, char type, Day date, int bill, int64_t amount);
  // An unapplied payment ("P") or adjustment ("A") of `amount` cents.
  void AddUnapplied(Matter& m, char type, Day date, int64_t amount);
  // Retainer funds: an unapplied retainer transfer record of `amount`.
  void AddRetainerFunds(Matter& m, Day date, int64_t amount);
  // Open amount of billing `bill` per category.
  Amounts OpenAmounts(const Matter& m, int bill) const;

  // A client with one to five ordinary matters: a year of activity with
  // monthly, quarterly or annual billings and their payments.
  void AddOrdinaryClient();

  int matter_count() const { return static_cast<int>(matters_.size()); }
  int64_t transaction_count() const { return transactions_; }

  // Rule matters (demo_rules.cpp).
  void AddRuleMatters();

  // Turns the office into records.
  Office Finish();

 private:
  std::string NewInitials(const std::string& first, const std::string& last);
  void SimulateHistory(Matter& m);
  void AddCaseNotes(Matter& m);
  std::string RandomFeeNote(const std::string& group);

  DemoOptions options_;
  DemoRun run_;
  Rng rng_;
  std::vector<Employee> employees_;
  std::vector<int> attorneys_, paralegals_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<std::unique_ptr<Matter>> matters_;
  std::map<std::string, int> next_number_;  // next client number per prefix
  int64_t transactions_ = 0;
};

// Name and place lists.
const std::vector<std::string>& FirstNames();
const std::vector<std::string>& LastNames();  // none starts with Y or Z
const std::vector<std::string>& Streets();
const std::vector<std::string>& Cities();     // "City|ST 12345"
const std::vector<std::string>& MatterSubjects();
const std::vector<std::string>& Companies();

}  // namespace cv::suite::demo

#endif  // TOOLS_CVSUITE_DEMO_BUILDER_H
