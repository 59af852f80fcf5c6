/*
 * Reads a matter's billing terms from a fixed-position record of file 8 and computes the sales tax
 * and the finance charge from them in integer arithmetic. LoadBillingTerms picks the record by the
 * alternate format and keeps each term as trimmed text in the run's decimal separator. It also
 * derives FinanceAsOfDate from the bill date. ComputeSalesTax and ComputeFinanceCharge convert
 * those texts later, through ScaledDecimal, into factors on hundredths. Products are formed in 128
 * bits and checked against the 64-bit range before they are stored, and the sales tax stays scaled
 * by 1 000 000 until RoundSalesTax brings it to hundredths.
 */
#include "billing_terms.h"

#include <cctype>
#include <limits>

#include "fixed_text.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/dates.h"
#include "records/record_files.h"

namespace cv {

namespace {

using fixed_text::Chars;
using fixed_text::Trim;

// The billing terms file and its standard record.
constexpr int kTermsFile = 8;
// The key read when AltFmt is blank, and the fallback when the format's own record is not found.
constexpr char kStandardTermsKey[] = "###2";

// Byte positions (1-based, counting the auto-increment field) and widths of
// the terms the billing generator reads.
constexpr size_t kTransferNarrativeAt = 86, kTransferNarrativeWidth = 3;
constexpr size_t kFinanceRateAt = 129, kFinanceRateWidth = 5;
constexpr size_t kFinanceMinimumAt = 134, kFinanceMinimumWidth = 5;
constexpr size_t kFinanceDaysAt = 139, kFinanceDaysWidth = 3;
constexpr size_t kSalesTaxRateAt = 152, kSalesTaxRateWidth = 5;
constexpr size_t kCompoundFinanceAt = 1278;

// A rate in percent times this is the factor applied to hundredths; the
// product holds hundredths x 1 000 000.
constexpr int kRateScale = 4;
// The minimum in currency units times 10^8 is hundredths x 1 000 000.
constexpr int kMinimumScale = 8;
// One hundredth in the scaled unit. A rate of 1.5 gives the factor 15 000, so 100.00 (10 000
// hundredths) times it is 150 000 000, that is 150 hundredths x 1 000 000.
constexpr int64_t kScaledHundredth = 1'000'000;
// Below half a hundredth there is no finance charge, whatever the minimum.
constexpr int64_t kLeastFinanceCharge = 500'000;
// The scaled sales tax from which on it is rounded (10 hundredths).
constexpr uint64_t kLeastRoundedSalesTax = 10'000'000;

constexpr char kRateNotConverted[] =
    "Unable to convert Sales Tax Rate: value read from file is: ";
constexpr char kSalesTaxFailed[] = "Unable to compute Sales Tax.";
constexpr char kFinanceRateNotConverted[] =
    "Unable to convert Finance Charge Rate: value read from file is: ";
constexpr char kFinanceMinimumNotConverted[] =
    "Unable to convert Minimum Finance Charge: value read from file is: ";
constexpr char kFinanceChargeOutOfRange[] =
    "Unable to compute the finance charge: the amounts are out of range.";

// Checked before each 128-bit intermediate is narrowed or stored, so that a cast to int64_t never
// wraps.
bool FitsInt64(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() &&
         v <= std::numeric_limits<int64_t>::max();
}

// Every '.' of `text` written as `decimal_separator`.
std::string WithSeparator(std::string text, char decimal_separator) {
  // ScaledDecimal accepts '.' as well as the separator, so the rewrite only changes how the stored
  // text reads; "6,5" and "6.5" convert alike.
  if (decimal_separator != '.') {
    for (char& c : text) {
      if (c == '.') c = decimal_separator;
    }
  }
  return text;
}

// A whole number with an optional sign, nothing else; false otherwise.
bool ParseWholeNumber(std::string_view text, int64_t* out) {
  int64_t value = 0;
  if (!ScaledDecimal(text, '.', 0, &value)) return false;
  // With scale 0, ScaledDecimal drops fraction digits ("30.5" gives 30), so this check is what
  // rejects a fraction. A ',' is already rejected because '.' is passed as the separator.
  if (text.find('.') != std::string_view::npos) return false;
  *out = value;
  return true;
}

}  // namespace

bool ScaledDecimal(std::string_view text, char decimal_separator, int scale,
                   int64_t* out) {
  // A scale above 18 would make 10^scale itself exceed the 64-bit range.
  if (scale < 0 || scale > 18) return false;
  size_t i = 0;
  size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned __int128 magnitude = 0;
  bool any_digit = false;
  bool after_point = false;
  int decimals = 0;
  // The limit is 2^63, the magnitude of INT64_MIN. Checking it after each digit keeps the
  // magnitude small enough that the next multiply by 10 cannot overflow 128 bits.
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (after_point) {
        // Digits below 10^-scale are dropped: truncation toward zero.
        if (decimals == scale) continue;
        ++decimals;
      }
      // Example: "12.34567" at scale 4 builds 1, 12, 123, 1234, 12345, 123456, and the 7 is
      // skipped by the continue above.
      magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
      if (magnitude > limit) return false;
    } else if ((c == '.' || c == decimal_separator) && !after_point) {
      after_point = true;
    } else {
      return false;
    }
  }
  if (!any_digit) return false;
  // Pads a short fraction to the scale: "8" at scale 4 becomes 80 000, and ".5" at scale 1 becomes
  // 5.
  for (; decimals < scale; ++decimals) {
    magnitude *= 10;
    if (magnitude > limit) return false;
  }
  // 2^63 is accepted only with a minus sign, as INT64_MIN. "9223372036854775808" therefore fails,
  // and so does "922337203685477580.8" at scale 1.
  if (!negative && magnitude == limit) return false;
  const __int128 value = negative ? -static_cast<__int128>(magnitude)
                                  : static_cast<__int128>(magnitude);
  *out = static_cast<int64_t>(value);
  return true;
}

BillingTerms LoadBillingTerms(const std::string& AltFmt,
                              const std::string& BillDate,
                              char decimal_separator) {
  BillingTerms terms;
  try {
    const int length = GetRecordLength(kTermsFile);
    // The buffer gets at least one byte when the file reports no positive record length.
    TDynCharArr record(static_cast<size_t>(length > 0 ? length : 1), ' ');
    bool at_end = false;
    // Left takes the first three characters, so AltFmt "MIN" gives the key "MIN2".
    const std::string key = Trim(AltFmt).empty()
                                ? std::string(kStandardTermsKey)
                                : fixed_text::Left(AltFmt, 3) + "2";
    bool found = ReadByKey(kTermsFile, key, record, at_end, kSearchEqual);
    // The second read is skipped when the first key already was the standard one.
    if (!found && key != kStandardTermsKey) {
      found = ReadByKey(kTermsFile, kStandardTermsKey, record, at_end,
                        kSearchEqual);
    }
    // With no record at all, the default blank terms are returned.
    if (!found) return terms;
    // A record shorter than the terms' positions reads as blanks there.
    if (length > 0 && record.size() > static_cast<size_t>(length)) {
      record.resize(static_cast<size_t>(length));
    }

    terms.TransferNarrative =
        Trim(Chars(record, kTransferNarrativeAt, kTransferNarrativeWidth));
    // "RTN" becomes "+RTN", while "+AB" is kept as it is.
    if (!terms.TransferNarrative.empty() && terms.TransferNarrative[0] != '+') {
      terms.TransferNarrative.insert(0, "+");
    }
    terms.FinanceRate = WithSeparator(
        Trim(Chars(record, kFinanceRateAt, kFinanceRateWidth)),
        decimal_separator);
    terms.FinanceMinimum = WithSeparator(
        Trim(Chars(record, kFinanceMinimumAt, kFinanceMinimumWidth)),
        decimal_separator);
    terms.FinanceDays = Trim(Chars(record, kFinanceDaysAt, kFinanceDaysWidth));
    // Blank days read "0", so FinanceAsOfDate then equals the bill date.
    if (terms.FinanceDays.empty()) terms.FinanceDays = "0";
    terms.SalesTaxRate = WithSeparator(
        Trim(Chars(record, kSalesTaxRateAt, kSalesTaxRateWidth)),
        decimal_separator);
    terms.CompoundFinance = Chars(record, kCompoundFinanceAt, 1) == "Y";

    int64_t days = 0;
    // Days that are not a whole number, such as "3X", leave FinanceAsOfDate blank. That blank
    // makes ComputeFinanceCharge return 0.
    if (ParseWholeNumber(terms.FinanceDays, &days)) {
      const TDateTime bill_date = FileDateToDate(BillDate, true);
      terms.FinanceAsOfDate =
          DateToFileDate(true, bill_date - static_cast<int>(days));
    }
  } catch (const Abort&) {
    // A failed read: the terms stay as far as they were set, no message.
  } catch (const ConvertError&) {
    // Likewise for a bill date that is no date.
  }
  return terms;
}

// Only the first character counts: "Y", " " and "" all give 0.
int SalesTaxCodeOf(std::string_view SalesTax) {
  if (SalesTax.empty() ||
      !std::isdigit(static_cast<unsigned char>(SalesTax[0]))) {
    return 0;
  }
  return SalesTax[0] - '0';
}

void ComputeSalesTax(int SalesTaxCode, const std::string& SalesTaxRate,
                     char decimal_separator, CategoryAmounts& BillAmounts) {
  // These codes return before the rate is read, so a blank or malformed rate does not matter for
  // them.
  if (SalesTaxCode < 1 || SalesTaxCode > 7) return;
  int64_t factor = 0;
  if (!ScaledDecimal(SalesTaxRate, decimal_separator, kRateScale, &factor)) {
    platform::ShowError(kRateNotConverted + SalesTaxRate);
    throw Abort(kSalesTaxFailed);
  }
  __int128 base = 0;
  // Bit 4 taxes fees, bit 2 direct costs and bit 1 indirect costs. Code 5 on fees 100.00 and
  // indirect 5.00 taxes 10 500 hundredths.
  if (SalesTaxCode & 4) base += BillAmounts[kFeeAmount];
  if (SalesTaxCode & 2) base += BillAmounts[kDirectCostAmount];
  if (SalesTaxCode & 1) base += BillAmounts[kIndirectCostAmount];
  // A base within 64 bits times the factor is exact in 128 bits.
  if (!FitsInt64(base) || !FitsInt64(base * factor)) {
    platform::ShowError(kSalesTaxFailed);
    throw Abort(kSalesTaxFailed);
  }
  // This is the only write to BillAmounts, made after every check, so a failure leaves the array
  // as it was.
  BillAmounts[kSalesTaxAmount] = static_cast<int64_t>(base * factor);
}

int64_t RoundSalesTax(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude 2^63 has no positive
  // int64_t.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  uint64_t hundredths = magnitude / kScaledHundredth;
  // 12 567 890 gives 12 with remainder 567 890, which is at least 500 000, so the result is 13. 9
  // 999 999 is below the 10 000 000 threshold and stays 9.
  if (magnitude >= kLeastRoundedSalesTax &&
      magnitude % kScaledHundredth >= kScaledHundredth / 2) {
    ++hundredths;
  }
  return negative ? -static_cast<int64_t>(hundredths)
                  : static_cast<int64_t>(hundredths);
}

int64_t ComputeFinanceCharge(const BillingTerms& terms,
                             std::span<const FinanceChargeEntry> entries,
                             int64_t FinanceChargeCredit,
                             char decimal_separator) {
  const std::string rate_text = Trim(terms.FinanceRate);
  const std::string as_of_text = Trim(terms.FinanceAsOfDate);
  // A blank rate or as-of date gives 0 before anything is parsed.
  if (rate_text.empty() || as_of_text.empty()) return 0;
  int64_t as_of = 0;
  if (!ParseWholeNumber(as_of_text, &as_of)) {
    throw Abort("The finance charge date is not a date: " + as_of_text);
  }

  __int128 base = 0;
  for (const FinanceChargeEntry& e : entries) {
    // Dates compare as integers against the parsed as-of date, so an entry dated on that day is
    // counted. A status of -2 with a negative amount lowers the base.
    if (!(e.status > 0 || e.status == -2) || e.date > as_of) continue;
    base += static_cast<__int128>(e.fee) + e.direct_cost + e.indirect_cost +
            e.sales_tax;
    // Compounding adds the open finance charge. With fee 6 000, costs 3 000, tax 1 000 and finance
    // charge 500, the base goes from 10 000 to 10 500 hundredths.
    if (terms.CompoundFinance) base += e.finance_charge;
  }
  if (!FitsInt64(base)) throw Abort(kFinanceChargeOutOfRange);

  int64_t factor = 0;
  if (!ScaledDecimal(rate_text, decimal_separator, kRateScale, &factor)) {
    throw Abort(kFinanceRateNotConverted + terms.FinanceRate);
  }
  // Each step is exact in 128 bits: 64-bit amounts and factors only.
  __int128 charge = base * factor;
  if (!FitsInt64(charge)) throw Abort(kFinanceChargeOutOfRange);
  // The credit is in hundredths and is scaled by 1 000 000 into the unit of the charge. A credit
  // of 50 turns 150 000 000 into 100 000 000.
  charge -= static_cast<__int128>(FinanceChargeCredit) * kScaledHundredth;
  if (!FitsInt64(charge)) throw Abort(kFinanceChargeOutOfRange);
  // At 1.5 percent, 30 hundredths give 450 000, which is below 500 000, so the result is 0 and the
  // minimum is never applied.
  if (charge < kLeastFinanceCharge) return 0;

  const std::string minimum_text = Trim(terms.FinanceMinimum);
  if (!minimum_text.empty()) {
    int64_t minimum = 0;
    // At scale 8, a minimum of "25.00" is 2 500 000 000, which is 2 500 hundredths x 1 000 000.
    if (!ScaledDecimal(minimum_text, decimal_separator, kMinimumScale,
                       &minimum)) {
      throw Abort(kFinanceMinimumNotConverted + terms.FinanceMinimum);
    }
    // A minimum only raises the charge, and a zero or negative minimum is ignored.
    if (minimum > 0 && charge < minimum) charge = minimum;
  }
  if (charge < 0) return 0;
  // The division truncates: 157 500 000 gives 157 hundredths.
  return static_cast<int64_t>(charge / kScaledHundredth);
}

}  // namespace cv
