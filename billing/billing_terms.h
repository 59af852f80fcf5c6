// A matter's billing terms and the two charges computed from them: the
// sales tax on the gathered fees and costs and the finance charge on the
// matter's open billings.
//
// The terms are a record of the billing terms file TSC.ck (file 8, opened
// without a field layout), chosen by the matter's alternate bill format.
// Rates and amounts are kept as the texts the record holds and converted
// exactly from their decimal text when a charge is computed: no binary
// floating point, so a rate such as 8.19 gives the factor 81900, never
// 81899.
//
// Amounts are signed 64-bit hundredths. The sales tax is computed as
// hundredths x 1 000 000 and rounded to hundredths when the billing is
// written (RoundSalesTax).
//
// Not thread-safe: the run calls it from its one thread.
#ifndef BILLING_BILLING_TERMS_H
#define BILLING_BILLING_TERMS_H

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cv {

// Amount categories of a billing, in the suite's order.
enum AmountCategory : int {
  kFeeAmount = 0,
  kDirectCostAmount = 1,
  kIndirectCostAmount = 2,
  kFinanceChargeAmount = 3,
  kSalesTaxAmount = 4,
  kRetainerAmount = 5,
};
inline constexpr int kAmountCategories = 6;
// Six signed amounts in hundredths, indexed by AmountCategory.
using CategoryAmounts = std::array<int64_t, kAmountCategories>;

// The terms of one matter. All start blank (CompoundFinance false); when no
// terms record is found they stay so.
struct BillingTerms {
  // Bytes 86-88, trimmed; "+" put in front when not blank and not
  // starting with "+".
  std::string TransferNarrative;
  std::string FinanceRate;     // bytes 129-133, trimmed: percent per period
  std::string FinanceMinimum;  // bytes 134-138, trimmed: currency units
  std::string FinanceDays;     // bytes 139-141, trimmed; blank reads "0"
  std::string SalesTaxRate;    // bytes 152-156, trimmed: percent
  bool CompoundFinance = false;  // byte 1278 is "Y"
  // The bill date less FinanceDays days, as a CV file date; blank when the
  // terms were not loaded that far.
  std::string FinanceAsOfDate;
};

// Loads the terms of a matter whose YCase `AltFmt` is `AltFmt` for a run
// billing on `BillDate` (CV file date) from the open terms file (file 8):
// key "%-3s2" of AltFmt when it is not blank, else "###2"; an AltFmt key
// that is not found falls back to "###2". When `decimal_separator` is not
// '.', every '.' of SalesTaxRate, FinanceRate and FinanceMinimum becomes
// it. A failure while loading leaves the terms as far as they were set,
// without a message.
BillingTerms LoadBillingTerms(const std::string& AltFmt,
                              const std::string& BillDate,
                              char decimal_separator);

// `text` (blanks around it allowed, an optional leading sign, digits, at
// most one decimal point written as '.' or `decimal_separator`) times
// 10^`scale`, truncated toward zero, into *out. False, *out unchanged, for
// a blank or malformed text or a value beyond the 64-bit range.
bool ScaledDecimal(std::string_view text, char decimal_separator, int scale,
                   int64_t* out);

// The matter's sales tax code: YCase `SalesTax` (one character) as an
// integer; 0 when it is not a digit.
int SalesTaxCodeOf(std::string_view SalesTax);

// The sales tax entry of `BillAmounts` := the base the code taxes (1
// indirect costs, 2 direct costs, 3 both, 4 fees, 5 fees + indirect, 6
// fees + direct, 7 fees + both costs) times the rate x 10 000, truncated:
// hundredths x 1 000 000. Codes outside 1-7 leave it unchanged.
//
// For a taxing code a rate that does not convert (blank included) shows
// "Unable to convert Sales Tax Rate: value read from file is: " + the
// rate text, and a product beyond the 64-bit range shows "Unable to
// compute Sales Tax."; either then raises cv::Abort "Unable to compute
// Sales Tax." and leaves BillAmounts unchanged, so that no undefined tax
// is ever billed.
void ComputeSalesTax(int SalesTaxCode, const std::string& SalesTaxRate,
                     char decimal_separator, CategoryAmounts& BillAmounts);

// The sales tax held as hundredths x 1 000 000 rounded to hundredths as the
// billing stores it: a value of 10 hundredths or more (in magnitude) is
// rounded half up at the tenth of a hundredth, by its magnitude, keeping
// its sign (12.56789 -> 13, 12.345678 -> 12, -12.56789 -> -13); a smaller
// one is truncated (9.87654 -> 9).
int64_t RoundSalesTax(int64_t scaled);

// One entry of a matter's open-billings table as the finance charge reads
// it: the entry's status, its date as the integer YYMMDD of its CV file
// date, and the remaining fee, direct cost, indirect cost, finance charge
// and sales tax in hundredths.
struct FinanceChargeEntry {
  int status = 0;
  int32_t date = 0;
  int64_t fee = 0, direct_cost = 0, indirect_cost = 0, finance_charge = 0,
          sales_tax = 0;
};

// The finance charge in hundredths (0 or more) on the entries with a status
// above 0 or equal to -2 dated on or before the terms' FinanceAsOfDate,
// less `FinanceChargeCredit` (hundredths), with the terms' minimum; 0 when
// FinanceRate or FinanceAsOfDate is blank. A rate or minimum that does not
// convert raises cv::Abort with the conversion's message.
int64_t ComputeFinanceCharge(const BillingTerms& terms,
                             std::span<const FinanceChargeEntry> entries,
                             int64_t FinanceChargeCredit,
                             char decimal_separator);

}  // namespace cv

#endif  // BILLING_BILLING_TERMS_H
