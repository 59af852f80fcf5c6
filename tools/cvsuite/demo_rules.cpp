// The rule matters: one or more matters for each billing rule, each built
// so that the demo run (DemoRunDates(): bill date 2024-06-30, transactions
// 2024-01-01 to 2024-06-30) shows the rule. The client code of a rule
// matter is the first four letters of its client's last name and "001";
// the names are chosen so that the matters sort in the order of the table,
// which matters in three places:
//  - the exact-amount matter comes before every matter whose retainer funds
//    are transferred (a transfer turns exact matching off for the rest of
//    the run);
//  - the two lock-limit matters are rerun in table order, the one with a
//    duplicate billing date last;
//  - the duplicate-date matter sorts after every other matter of the
//    office, as it ends a run that reaches it.
#include <map>

#include "demo_builder.h"
#include "demo_office.h"

namespace cv::suite {

namespace {

using demo::Amounts;
using demo::Builder;
using demo::Matter;

// Turns a calendar date into a Day; every date of the rule matters is built this way.
Day D(int y, int m, int d) { return Day::FromYmd(y, m, d); }

// Puts each amount in its slot of Amounts and leaves the fifth slot zero. Amounts are in cents, so
// Fee(12000) is a 120.00 fee billing and Fee(0, 0, 0, 0, amount) carries only `ret`.
Amounts Fee(int64_t fee, int64_t dc = 0, int64_t ic = 0, int64_t fc = 0,
            int64_t ret = 0) {
  return Amounts{fee, dc, ic, fc, 0, ret};
}

// `count` fees of random amounts within [lo, hi] cents on random work days
// of February to June 2024.
void Fees(Builder& b, Matter& m, int count, int64_t lo, int64_t hi) {
  // Each pass draws a day and an amount from the builder's generator, so the result depends on the
  // seed and on how many draws came before.
  for (int i = 0; i < count; ++i) {
    // Offsets of 0 to 145 days from 2024-02-01 reach at most 2024-06-25 (2024 is a leap year).
    // That keeps every fee inside the demo run's transaction range.
    const Day d = D(2024, 2, 1) + static_cast<int>(b.rng().Range(0, 145));
    // The whole-unit part is drawn from lo/100 to hi/100 and scaled back to cents, then 0 to 99
    // cents are added. For example, draws of 250 and 37 give 25037 cents.
    b.AddFeeAmount(m, d, b.rng().Range(lo / 100, hi / 100) * 100 +
                             b.rng().Range(0, 99));
  }
}

// Fees adding up to exactly `total` cents.
void FeesTotal(Builder& b, Matter& m, int64_t total, int count) {
  // `left` holds what is still unassigned, so the last fee takes the remainder of the integer
  // division. For example, total 100 with count 3 gives 33, 33 and 34.
  int64_t left = total;
  for (int i = 0; i < count; ++i) {
    // Every fee but the last is total / count. The last one absorbs the rounding, which makes the
    // sum exactly `total`.
    const int64_t part = i + 1 == count ? left : total / count;
    // Fees are 14 days apart from 2024-03-04 (03-04, 03-18, 04-01, ...), all inside the run's
    // range for the counts used here.
    b.AddFeeAmount(m, D(2024, 3, 4) + 14 * i, part);
    left -= part;
  }
}

// Adds one cost of type 'D' (40.00 to 300.00) and one of type 'I' (3.00 to 40.00). Both amounts
// come from the generator.
void SomeCosts(Builder& b, Matter& m) {
  b.AddCost(m, D(2024, 4, 8), 'D', b.rng().Range(4000, 30000));
  b.AddCost(m, D(2024, 5, 13), 'I', b.rng().Range(300, 4000));
}

// A retainer billing that was paid: the payment's retainer part becomes
// retainer funds of the matter.
void PaidRetainer(Builder& b, Matter& m, Day date, int64_t amount) {
  // The billing holds only the `ret` amount. It is paid in full ten days later through Apply,
  // which ties the payment to that billing.
  const int bill = b.AddBilling(m, date, Fee(0, 0, 0, 0, amount));
  b.Apply(m, 'P', date + 10, bill, amount);
}

// Static description of one rule matter. `build` fills the matter after AddRuleMatters has set its
// defaults.
struct RuleDef {
  const char* id;
  const char* last_name;
  const char* suffix;
  const char* rule;
  const char* expect;
  void (*build)(Builder&, Matter&);
};

// The order of this table is the order in which AddRuleMatters creates the matters and RuleMatters
// lists them.
const RuleDef kRules[] = {
    {"match-exact", "Aalto", "1",
     "Exact-amount matching (system option MatchAmt)",
     "the 75.00 payment pays the newer 75.00 billing, not the older 120.00 one",
     [](Builder& b, Matter& m) {
       // Two open billings, the older one larger. Only the newer one equals the 75.00 unapplied
       // payment.
       b.AddBilling(m, D(2024, 3, 31), Fee(12000));
       b.AddBilling(m, D(2024, 4, 30), Fee(7500));
       b.AddUnapplied(m, 'P', D(2024, 6, 10), 7500);
     }},
    {"tran-dates", "Abbott", "1",
     "Transaction date range: first and last day included",
     "fees of 2024-01-01 and 2024-06-30 billed; 2023-12-31 and 2024-07-01 not",
     [](Builder& b, Matter& m) {
       // The outer days sit one day outside the run's range on each side, next to the first and
       // last day inside it.
       for (Day d : {D(2023, 12, 31), D(2024, 1, 1), D(2024, 6, 30), D(2024, 7, 1)}) {
         b.AddFeeAmount(m, d, b.rng().Range(100, 400) * 100);
       }
     }},
    {"threshold-U-below", "Acosta", "1",
     "Threshold, status U: fees below the threshold",
     "nothing billed, the costs are not even read",
     [](Builder& b, Matter& m) {
       // Thresholds are in whole units and amounts in cents. Fees of 200.00 to 450.00 in total
       // always stay below 500.
       m.status1 = 'U';
       m.threshold = 500;
       FeesTotal(b, m, b.rng().Range(200, 450) * 100, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 8000);
     }},
    {"threshold-U-above", "Adler", "1",
     "Threshold, status U: fees at or above the threshold",
     "fees and costs billed",
     [](Builder& b, Matter& m) {
       // Fees of 600.00 to 1200.00 always reach the 500 threshold.
       m.status1 = 'U';
       m.threshold = 500;
       FeesTotal(b, m, b.rng().Range(600, 1200) * 100, 3);
       b.AddCost(m, D(2024, 4, 2), 'D', 4500);
     }},
    {"threshold-V", "Aguilar", "1",
     "Threshold, status V: fees below, costs billed",
     "phase one runs twice; the second pass bills the costs only",
     [](Builder& b, Matter& m) {
       // Fees of 150.00 to 450.00 stay below 500, while 120.00 + 15.50 of costs are there to be
       // billed.
       m.status1 = 'V';
       m.threshold = 500;
       FeesTotal(b, m, b.rng().Range(150, 450) * 100, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 12000);
       b.AddCost(m, D(2024, 4, 3), 'I', 1550);
     }},
    {"threshold-T-equal", "Ahmed", "1",
     "Threshold, status T: fees and costs exactly at the threshold",
     "600.00 fees + 400.00 costs = 1000.00 is not below 1000: billed",
     [](Builder& b, Matter& m) {
       // 60000 + 40000 cents make exactly 1000.00, the case where the threshold is equal rather
       // than exceeded.
       m.status1 = 'T';
       m.threshold = 1000;
       FeesTotal(b, m, 60000, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 40000);
     }},
    {"threshold-T-below", "Akers", "1",
     "Threshold, status T: fees and costs below the threshold",
     "nothing billed",
     [](Builder& b, Matter& m) {
       // 500.00 + 350.00 = 850.00, below the threshold of 1000.
       m.status1 = 'T';
       m.threshold = 1000;
       FeesTotal(b, m, 50000, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 35000);
     }},
    {"threshold-D", "Albright", "1",
     "Threshold, status D (costs held): fees below the threshold",
     "nothing billed",
     [](Builder& b, Matter& m) {
       // Fees of 350.00 stay below the threshold of 500.
       m.status1 = 'D';
       m.threshold = 500;
       FeesTotal(b, m, 35000, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 6000);
     }},
    {"threshold-G", "Alden", "1",
     "Threshold, status G (fees held): costs below the threshold",
     "nothing billed",
     [](Builder& b, Matter& m) {
       // Costs of 100.00 + 50.00 = 150.00 stay below the threshold of 200.
       m.status1 = 'G';
       m.threshold = 200;
       FeesTotal(b, m, 40000, 2);
       b.AddCost(m, D(2024, 4, 2), 'D', 10000);
       b.AddCost(m, D(2024, 4, 3), 'I', 5000);
     }},
    {"hold-fees", "Alvarez", "1", "Fee hold, status F",
     "costs billed, fees stay unbilled",
     [](Builder& b, Matter& m) {
       m.status1 = 'F';
       Fees(b, m, 3, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"hold-costs", "Ames", "1", "Cost hold, status C",
     "fees billed, costs stay unbilled",
     [](Builder& b, Matter& m) {
       m.status1 = 'C';
       Fees(b, m, 3, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"hold-H", "Andersen", "1",
     "Hold, status H: fees and costs held, no finance charge",
     "nothing billed; no finance charge on the old open billing",
     [](Builder& b, Matter& m) {
       m.status1 = 'H';
       // The finance switch is on so that the held status is what keeps the 800.00 billing from
       // getting a finance charge.
       m.finance = 'Y';
       b.AddBilling(m, D(2024, 3, 31), Fee(80000));
       Fees(b, m, 3, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"hold-I", "Andrews", "1", "Hold, status I: fees and costs held",
     "nothing billed",
     [](Builder& b, Matter& m) {
       m.status1 = 'I';
       Fees(b, m, 2, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"hold-X", "Archer", "1", "Hold, status X: fees and costs held",
     "nothing billed",
     [](Builder& b, Matter& m) {
       m.status1 = 'X';
       Fees(b, m, 2, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"hold-full", "Arnold", "1",
     "Full hold, second status F: billings kept from payments",
     "nothing billed; the payment is not applied to the held billing (with "
     "AutoRetainers on it becomes a retainer billing)",
     [](Builder& b, Matter& m) {
       // The 400.00 payment matches the billing exactly, so only the second status keeps them
       // apart.
       m.status2 = 'F';
       b.AddBilling(m, D(2024, 4, 30), Fee(40000));
       b.AddUnapplied(m, 'P', D(2024, 6, 12), 40000);
       Fees(b, m, 2, 10000, 60000);
     }},
    {"hold-transaction", "Ashby", "1",
     "Transactions marked H (HNDR) are not billed",
     "two of the four fees billed",
     [](Builder& b, Matter& m) {
       Fees(b, m, 4, 10000, 60000);
       // Indices 1 and 3 exist only because Fees added four transactions just before. Fewer fees
       // would index past the end.
       m.txs[1].hndr = 'H';
       m.txs[3].hndr = 'H';
     }},
    {"held-billing-paid", "Atkins", "1",
     "A held billing (H) paid in full",
     "the billing's paid/held code becomes B",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 4, 30), Fee(40000), 'H');
       b.AddUnapplied(m, 'P', D(2024, 6, 4), 40000);
     }},
    {"group-codes", "Austin", "1",
     "Grouping codes AB, A1, BA and blank on fees and costs",
     "all billed in a plain run; --group 'A*' bills AB and A1, --group AB only AB",
     [](Builder& b, Matter& m) {
       const char* groups[] = {"AB", "A1", "BA", "  "};
       for (int i = 0; i < 4; ++i) {
         // AddFeeAmount returns the new transaction, so its group can be set in place. The fourth
         // fee keeps a blank two-character group.
         b.AddFeeAmount(m, D(2024, 3, 4) + 7 * i, b.rng().Range(100, 500) * 100)
             .group = groups[i];
       }
       b.AddCost(m, D(2024, 4, 2), 'D', 7500).group = "AB";
       b.AddCost(m, D(2024, 4, 3), 'I', 900).group = "  ";
     }},
    {"group-F-billing", "Avery", "1",
     "A billing of group F is kept from payments",
     "the 150.00 payment goes to the newer billing; the group-F billing stays open",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 3, 31), Fee(30000));
       // bills.back() is the 300.00 billing just added. The 200.00 billing added next stays in no
       // group.
       m.bills.back().group = "F ";
       b.AddBilling(m, D(2024, 4, 30), Fee(20000));
       b.AddUnapplied(m, 'P', D(2024, 6, 6), 15000);
     }},
    {"bcc-quarterly", "Bailey", "1", "Bill cycle codes Q (fees and costs)",
     "billed in a plain run; left out with --bcc M and with --bcc -Q",
     [](Builder& b, Matter& m) {
       m.fee_bcc = m.cost_bcc = 'Q';
       Fees(b, m, 3, 10000, 60000);
     }},
    {"bcc-mixed", "Baker", "1", "Fee bill cycle code B, cost code A",
     "billed with --bcc A and with --bcc -A; left out with --bcc -AB",
     [](Builder& b, Matter& m) {
       m.fee_bcc = 'B';
       m.cost_bcc = 'A';
       Fees(b, m, 2, 10000, 60000);
       SomeCosts(b, m);
     }},
    {"sales-tax-1", "Baldwin", "1", "Sales tax code 1: indirect costs",
     "6.5 % on the indirect costs",
     [](Builder& b, Matter& m) {
       m.sales_tax = '1';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-2", "Ball", "1", "Sales tax code 2: direct costs",
     "6.5 % on the direct costs",
     [](Builder& b, Matter& m) {
       m.sales_tax = '2';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-3", "Banks", "1",
     "Sales tax code 3 at 8 % (terms TX8): direct and indirect costs",
     "1000.00 + 500.00 costs give 120.00 sales tax",
     [](Builder& b, Matter& m) {
       // 8 % of 1000.00 + 500.00 costs gives 120.00, as the expectation states.
       m.sales_tax = '3';
       m.alt_fmt = "TX8";
       FeesTotal(b, m, 70000, 2);
       b.AddCost(m, D(2024, 4, 8), 'D', 100000);
       b.AddCost(m, D(2024, 4, 9), 'I', 50000);
     }},
    {"sales-tax-4", "Barber", "1", "Sales tax code 4: fees",
     "6.5 % on the fees (rounded at the tenth of a cent)",
     [](Builder& b, Matter& m) {
       m.sales_tax = '4';
       Fees(b, m, 3, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-round-up", "Barker", "1",
     "Sales tax code 4: a tenth of a cent of 5 or more rounds up",
     "fees 5.05 + 5.05 = 10.10: 6.5 % is 65.65 cents, billed as 0.66 sales tax",
     [](Builder& b, Matter& m) {
       m.sales_tax = '4';
       // 1010 cents split 505 + 505. 6.5 % of 1010 is 65.65 cents.
       FeesTotal(b, m, 1010, 2);
     }},
    {"sales-tax-5", "Barnes", "1", "Sales tax code 5: fees and indirect costs",
     "6.5 % on fees + indirect costs",
     [](Builder& b, Matter& m) {
       m.sales_tax = '5';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-6", "Barrett", "1", "Sales tax code 6: fees and direct costs",
     "6.5 % on fees + direct costs",
     [](Builder& b, Matter& m) {
       m.sales_tax = '6';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-7", "Barton", "1", "Sales tax code 7: fees and all costs",
     "6.5 % on fees + direct + indirect costs",
     [](Builder& b, Matter& m) {
       m.sales_tax = '7';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"sales-tax-9", "Baxter", "1", "Sales tax code 9: nothing taxed",
     "no sales tax",
     [](Builder& b, Matter& m) {
       m.sales_tax = '9';
       Fees(b, m, 2, 30000, 70000);
       SomeCosts(b, m);
     }},
    {"finance-simple", "Beck", "1",
     "Finance charge without compounding, added to the new billing",
     "15.00 on the 2024-04-30 billing only (the 2024-06-15 one is too young), "
     "combined into the fee billing",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       // The 2024-06-15 billing is 15 days old on the bill date. At the expected rate, 15.00 is
       // 1.5 % of the 1000.00 billing.
       b.AddBilling(m, D(2024, 4, 30), Fee(100000));
       b.AddBilling(m, D(2024, 6, 15), Fee(50000));
       Fees(b, m, 2, 10000, 30000);
     }},
    {"finance-compound", "Bell", "1",
     "Finance charge with compounding (terms CMP) on a held billing",
     "30.75 (1.5 % of 2000.00 + 50.00), billed on its own",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       m.alt_fmt = "CMP";
       // The `fc` slot adds 50.00 to the billing, and compounding charges on it too: 1.5 % of
       // 2050.00 is 30.75.
       b.AddBilling(m, D(2024, 3, 31), Fee(200000, 0, 0, 5000), 'H');
     }},
    {"finance-minimum", "Benson", "1",
     "Minimum finance charge (terms MIN: 1 %, at least 25.00)",
     "1.20 raised to 25.00",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       m.alt_fmt = "MIN";
       // 1 % of 120.00 is 1.20, below the 25.00 minimum.
       b.AddBilling(m, D(2024, 4, 30), Fee(12000));
     }},
    {"finance-below-half-cent", "Berg", "1",
     "Finance charge below half a cent (terms MIN)",
     "no finance charge although a minimum is set",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       m.alt_fmt = "MIN";
       // A billing of 0.30; 1 % of it is 0.003, under half a cent, so no charge and no minimum.
       b.AddBilling(m, D(2024, 4, 30), Fee(30));
     }},
    {"finance-credit", "Berry", "1",
     "Finance charge credit larger than the charge",
     "no finance charge (7.50 less the 30.00 already billed)",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       // The 30.00 in `fc` exceeds the 7.50 charge (1.5 % of 500.00).
       b.AddBilling(m, D(2024, 4, 30), Fee(50000, 0, 0, 3000));
     }},
    {"finance-60-days", "Bishop", "1",
     "Finance charge days (terms D60: billings older than 60 days)",
     "12.00 on the 2024-04-30 billing; the 2024-05-31 one is not counted",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       m.alt_fmt = "D60";
       // 2024-04-30 is 61 days before the 2024-06-30 bill date, and 2024-05-31 only 30. 1.5 % of
       // 800.00 is 12.00.
       b.AddBilling(m, D(2024, 4, 30), Fee(80000));
       b.AddBilling(m, D(2024, 5, 31), Fee(70000));
     }},
    {"payment-one-billing", "Black", "1",
     "A payment over the categories of one billing",
     "fee 800.00 and 200.00 of the direct costs paid; 300.00 stays open",
     [](Builder& b, Matter& m) {
       // 800.00 fee + 500.00 in `dc`. The 1000.00 payment covers the fee and then 200.00 of the
       // rest.
       b.AddBilling(m, D(2024, 4, 30), Fee(80000, 50000));
       b.AddUnapplied(m, 'P', D(2024, 6, 14), 100000);
     }},
    {"payment-over", "Blair", "1", "A payment larger than the open billings",
     "the billing is paid (P); 100.00 stays unapplied (with AutoRetainers "
     "on: a retainer billing of 100.00)",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 5, 31), Fee(60000));
       // 700.00 paid against 600.00 open leaves 100.00.
       b.AddUnapplied(m, 'P', D(2024, 6, 14), 70000);
     }},
    {"payment-several", "Bolton", "1", "A payment over several billings",
     "the older billing paid, 200.00 applied to the newer one",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 3, 31), Fee(40000));
       b.AddBilling(m, D(2024, 4, 30), Fee(30000));
       // 600.00 covers the 400.00 billing, then 200.00 of the 300.00 one.
       b.AddUnapplied(m, 'P', D(2024, 6, 14), 60000);
     }},
    {"adjustment-first", "Booth", "1",
     "An adjustment older than the oldest payment",
     "the 50.00 adjustment is applied before the 200.00 payment",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 4, 30), Fee(50000));
       // The adjustment (2024-05-20) is dated before the payment (2024-06-05).
       b.AddUnapplied(m, 'A', D(2024, 5, 20), 5000);
       b.AddUnapplied(m, 'P', D(2024, 6, 5), 20000);
     }},
    {"ten-applications", "Bowen", "1",
     "At most ten applications per matter and run",
     "ten applications; the rest of the eleven payments stays unapplied "
     "(with AutoRetainers on: a retainer billing)",
     [](Builder& b, Matter& m) {
       for (int i = 0; i < 11; ++i) {
         // Eleven 60.00 billings dated monthly from 2023-08-28 to 2024-06-28, each still fully
         // open.
         b.AddBilling(m, D(2023, 8, 28).AddMonths(i), Fee(6000));
       }
       for (int i = 0; i < 11; ++i) {
         // Eleven 50.00 payments on 2024-06-03 to 2024-06-13, one per day: one more than the ten
         // allowed.
         b.AddUnapplied(m, 'P', D(2024, 6, 3) + i, 5000);
       }
     }},
    {"zero-payment", "Boyd", "1", "An unapplied payment of zero",
     "the zero payment is deleted; the 100.00 payment is applied",
     [](Builder& b, Matter& m) {
       b.AddBilling(m, D(2024, 5, 31), Fee(25000));
       // The zero payment is dated before the 100.00 one.
       b.AddUnapplied(m, 'P', D(2024, 6, 10), 0);
       b.AddUnapplied(m, 'P', D(2024, 6, 11), 10000);
     }},
    {"payments-history", "Bradley", "1",
     "Payments and adjustments over one and several billings, earlier and now",
     "the 900.00 payment pays the three open billings (300.00, 250.00, "
     "350.00 of 400.00)",
     [](Builder& b, Matter& m) {
       // First billing of 500.00, paid 300.00 + 200.00, so it closes. `bill` is reused for the
       // later 400.00 billing.
       int bill = b.AddBilling(m, D(2023, 10, 31), Fee(50000));
       b.Apply(m, 'P', D(2023, 11, 20), bill, 30000);
       b.Apply(m, 'P', D(2023, 12, 5), bill, 20000);
       const int first = b.AddBilling(m, D(2023, 12, 31), Fee(25000));
       const int second = b.AddBilling(m, D(2024, 1, 31), Fee(30000));
       b.Apply(m, 'P', D(2024, 2, 20), first, 25000);
       b.Apply(m, 'P', D(2024, 2, 20), second, 30000);
       // The 400.00 billing is closed by a 40.00 adjustment and a 360.00 payment. That leaves open
       // only the last three billings: 300.00, 250.00 and 400.00.
       bill = b.AddBilling(m, D(2024, 2, 29), Fee(40000));
       b.Apply(m, 'A', D(2024, 3, 10), bill, 4000);
       b.Apply(m, 'P', D(2024, 3, 25), bill, 36000);
       b.AddBilling(m, D(2024, 3, 31), Fee(30000));
       b.AddBilling(m, D(2024, 4, 30), Fee(25000));
       b.AddBilling(m, D(2024, 5, 31), Fee(40000));
       // 900.00 pays 300.00 + 250.00, and 350.00 of the 400.00 billing.
       b.AddUnapplied(m, 'P', D(2024, 6, 18), 90000);
     }},
    {"payment-spread-by-category", "Brooks", "1",
     "A payment spread over several billings by category (--spread-payments)",
     "the 120.00 payment pays both 50.00 fees, then 20.00 of the older "
     "billing's 50.00 direct costs; without --spread-payments it pays the "
     "older billing in full and 20.00 of the newer one's fee",
     [](Builder& b, Matter& m) {
       // Two billings of 50.00 fee + 50.00 in `dc`. The order in which the 120.00 payment crosses
       // them depends on the spread option.
       b.AddBilling(m, D(2024, 4, 30), Fee(5000, 5000));
       b.AddBilling(m, D(2024, 5, 31), Fee(5000, 5000));
       b.AddUnapplied(m, 'P', D(2024, 6, 14), 12000);
     }},
    {"retainer-transfer", "Carson", "1",
     "Retainer funds pay open billings (RTCode %, narrative RTN)",
     "transfers pay the open 900.00 billing and the new billing; each "
     "transfer gets the narrative +RTN",
     [](Builder& b, Matter& m) {
       // '%' lets retainer funds pay open billings. The funds come from the 1500.00 retainer
       // billing paid on 2024-03-10.
       m.rt_code = '%';
       m.alt_fmt = "RTN";
       PaidRetainer(b, m, D(2024, 2, 29), 150000);
       // An open 900.00 billing (800.00 + 100.00) that the 1500.00 of funds can cover.
       b.AddBilling(m, D(2024, 5, 31), Fee(80000, 10000));
       Fees(b, m, 2, 10000, 20000);
     }},
    {"retainer-finance", "Chandler", "1",
     "Retainer funds pay only finance charges (RTCode B)",
     "the new 15.00 finance charge is paid from the retainer funds",
     [](Builder& b, Matter& m) {
       m.rt_code = 'B';
       // 1.5 % of the open 1000.00 billing gives the 15.00 charge that the 500.00 of funds pay.
       m.finance = 'Y';
       PaidRetainer(b, m, D(2024, 1, 31), 50000);
       b.AddBilling(m, D(2024, 4, 30), Fee(100000));
     }},
    {"retainer-unused", "Chase", "1",
     "Retainer funds with a blank RTCode",
     "nothing is transferred",
     [](Builder& b, Matter& m) {
       // Funds of 500.00 next to an open 400.00 billing. Only the blank RTCode keeps them apart.
       PaidRetainer(b, m, D(2024, 1, 31), 50000);
       b.AddBilling(m, D(2024, 5, 31), Fee(40000));
     }},
    {"retainer-reserve", "Clark", "1",
     "Retainer reserve (Cdesc line 99 \"Y\", minimum 500.00)",
     "of 700.00 funds only 200.00 are transferred; no retainer billed",
     [](Builder& b, Matter& m) {
       m.rt_code = '%';
       // With 700.00 of funds and a 500.00 reserve, only 200.00 can be transferred. Against the
       // 300.00 billing, that leaves 100.00 open.
       m.retainer_min = 500;
       m.reserve = true;
       PaidRetainer(b, m, D(2024, 2, 29), 70000);
       b.AddBilling(m, D(2024, 5, 31), Fee(30000));
     }},
    {"retainer-minimum", "Cole", "1",
     "Retainer billed up to the matter's minimum",
     "1000.00 - 250.00 available - 300.00 outstanding: 450.00 retainer billed",
     [](Builder& b, Matter& m) {
       m.retainer_min = 1000;
       // An unpaid retainer billing of 300.00 counts as outstanding. Direct funds of 250.00 count
       // as available: 1000 - 250 - 300 = 450.
       b.AddBilling(m, D(2024, 5, 31), Fee(0, 0, 0, 0, 30000));
       b.AddRetainerFunds(m, D(2024, 5, 15), 25000);
     }},
    {"auto-retainer", "Cooper", "1",
     "Automatic retainer billing (setting AutoRetainers = Y)",
     "one retainer billing of 150.00 dated 2024-06-29; both payments carry "
     "its invoice",
     [](Builder& b, Matter& m) {
       // Two unapplied payments of 100.00 and 50.00, with no billing to apply them to, give the
       // 150.00 retainer billing.
       b.AddUnapplied(m, 'P', D(2024, 6, 3), 10000);
       b.AddUnapplied(m, 'P', D(2024, 6, 17), 5000);
     }},
    {"auto-retainer-date", "Cross", "1",
     "Automatic retainer billing when the days before are taken",
     "billings on 2024-06-29 and 2024-06-28: the retainer billing is dated "
     "2024-06-27",
     [](Builder& b, Matter& m) {
       // Each billing is paid on its own date, so 2024-06-28 and 2024-06-29 both already carry a
       // billing, while the 200.00 payment stays unapplied.
       int bill = b.AddBilling(m, D(2024, 6, 28), Fee(15000));
       b.Apply(m, 'P', D(2024, 6, 28), bill, 15000);
       bill = b.AddBilling(m, D(2024, 6, 29), Fee(20000));
       b.Apply(m, 'P', D(2024, 6, 29), bill, 20000);
       b.AddUnapplied(m, 'P', D(2024, 6, 29), 20000);
     }},
    {"payment-to-finance", "Curtis", "1",
     "An unapplied payment pays the new finance charge",
     "15.00 finance charge billed and paid from the payment, which keeps "
     "85.00 (with AutoRetainers on: a retainer billing of 85.00)",
     [](Builder& b, Matter& m) {
       m.finance = 'Y';
       // The group F billing keeps the payment away from the 1000.00 itself. 1.5 % of it gives the
       // 15.00 charge, and the payment keeps 85.00.
       b.AddBilling(m, D(2024, 3, 31), Fee(100000));
       m.bills.back().group = "F ";
       b.AddUnapplied(m, 'P', D(2024, 6, 7), 10000);
     }},
    {"no-ledger", "Dalton", "1",
     "Second status D: no general-ledger interface records",
     "billed; nothing written to the interface file",
     [](Builder& b, Matter& m) {
       m.status2 = 'D';
       Fees(b, m, 2, 10000, 50000);
     }},
    {"narrative", "Daniels", "1", "Narrative codes in the matter description",
     "printed as \"Conference with client meeting; +ZZZ stays as typed\"",
     [](Builder& b, Matter& m) {
       // Set after the default description, which build always overrides because it runs last.
       m.desc = "+CON meeting; +ZZZ stays as typed";
       Fees(b, m, 2, 10000, 50000);
     }},
    {"several-cases-1", "Davis", "1",
     "A client with cases 1, 2 and 10 (list DAVI001+, suffix orders)",
     "billed; numeric order 1, 2, 10 and alphabetical order 1, 10, 2",
     [](Builder& b, Matter& m) {
       // Suffixes "1", "2" and "10" of one client sort 1, 10, 2 as text, hence the two suffix
       // orders in the expectation.
       m.alt_id = "24-CV-00101";
       Fees(b, m, 2, 10000, 50000);
     }},
    {"several-cases-2", "Davis", "2", "Second case of the same client",
     "billed",
     [](Builder& b, Matter& m) {
       m.alt_id = "24-CV-00102";
       Fees(b, m, 2, 10000, 50000);
     }},
    {"several-cases-10", "Davis", "10", "Third case of the same client",
     "billed",
     [](Builder& b, Matter& m) {
       m.alt_id = "24-CV-00110";
       Fees(b, m, 2, 10000, 50000);
     }},
    {"lock-limit", "Young", "1",
     "1,050 unbilled fees: more than the record manager's 1,000 locks",
     "skipped in the run, listed in the skipped-matters dialog, billed by "
     "the rerun",
     [](Builder& b, Matter& m) {
       // Fees dated from 2024-01-02 cycling over 178 days reach at most 2024-06-27. All 1050 stay
       // unbilled inside the run's range.
       for (int i = 0; i < 1050; ++i) {
         b.AddFeeAmount(m, D(2024, 1, 2) + i % 178, b.rng().Range(20, 300) * 100);
       }
     }},
    {"lock-limit-duplicate", "Yusuf", "1",
     "Lock limit and a billing already dated on the billing date",
     "skipped in the run; the rerun finds the duplicate date and lists it "
     "as not billed",
     [](Builder& b, Matter& m) {
       // The billing on the 2024-06-30 bill date is paid the same day. The duplicate is then all
       // the rerun finds, after the lock limit.
       const int bill = b.AddBilling(m, D(2024, 6, 30), Fee(25000));
       b.Apply(m, 'P', D(2024, 6, 30), bill, 25000);
       for (int i = 0; i < 1050; ++i) {
         b.AddFeeAmount(m, D(2024, 1, 2) + i % 178, b.rng().Range(20, 300) * 100);
       }
     }},
    {"duplicate-date", "Zywicki", "1",
     "A billing already dated on the billing date",
     "\"This matter already has a billing dated ...\"; the run ends here "
     "(outside the demo run's range)",
     [](Builder& b, Matter& m) {
       // A paid billing on the bill date. The test checks that this matter, like the one before,
       // has a 'B' record dated on the bill date.
       const int bill = b.AddBilling(m, D(2024, 6, 30), Fee(30000));
       b.Apply(m, 'P', D(2024, 6, 30), bill, 30000);
       Fees(b, m, 2, 10000, 50000);
     }},
};

// Uppercases at most the first four characters of the name, pads with 'X' up to four, and appends
// "001". For example, "Aalto" gives "AALT001", and the three "Davis" rows all give "DAVI001".
std::string RuleClientCode(const char* last_name) {
  std::string code;
  for (const char* p = last_name; *p && code.size() < 4; ++p) {
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  while (code.size() < 4) code += 'X';
  return code + "001";
}

}  // namespace

const std::vector<RuleMatter>& RuleMatters() {
  // Built once on first call from kRules in table order. Initialising a function-local static is
  // thread-safe in C++11.
  static const std::vector<RuleMatter> rules = [] {
    std::vector<RuleMatter> list;
    for (const RuleDef& def : kRules) {
      // The client code comes from the last name, so rows that share a name share a code. The
      // suffix stays as typed.
      list.push_back(RuleMatter{def.id, RuleClientCode(def.last_name),
                                def.suffix, def.rule, def.expect});
    }
    return list;
  }();
  return rules;
}

namespace demo {

void Builder::AddRuleMatters() {
  // Keyed by last name, so rows that repeat a name (the three "Davis" cases) get one client and
  // several matters.
  std::map<std::string, Client*> clients;
  for (const RuleDef& def : kRules) {
    // A new map entry starts as a null pointer, which marks a client not yet created. References
    // into a std::map stay valid as it grows.
    Client*& client = clients[def.last_name];
    if (client == nullptr) {
      client = &AddClient(def.last_name, 1);
      // Set once per new rule client, keyed by the four-letter prefix of its code.
      next_number_[client->code.substr(0, 4)] = 101;
    }
    Matter& m = AddMatter(*client, def.suffix);
    m.desc = def.rule;
    // The rule text can be longer than 50 characters. The payments-history text, for example, is
    // 71, so it is cut to its first 50.
    if (m.desc.size() > 50) m.desc.resize(50);
    // Every rule matter gets the same opening date, before its own data is added.
    m.opened = D(2023, 9, 1);
    // Runs last, so the build function can override any default set above, as the narrative matter
    // does with desc.
    def.build(*this, m);
  }
}

}  // namespace demo
}  // namespace cv::suite
