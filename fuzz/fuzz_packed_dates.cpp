// The packed-decimal fields and the record date conversions on any bytes.
//
// Input: a size byte (field size 1-12, decimals 0-7), eight bytes of a
// double, then the rest as the field's raw bytes and as a date text.
// Checks that what a field stores it reads back, and that a file date made
// from a date reads back as that date.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "records/abort.h"
#include "records/date_time.h"
#include "records/dates.h"
#include "records/field_info.h"

namespace {

using cv::fuzz::Fail;

void PackedDecimal(int size, int decimals, const std::string& raw, double number) {
  cv::TPacDecFieldInfo field;
  field.SetDecimals(decimals);
  field.SetSize(size);
  field.SetRawValue(raw);
  const int64_t scaled = field.GetAsScaled();
  (void)field.GetAsFloat();
  (void)field.GetAsString();
  (void)field.GetAsVariant();

  const int64_t limit = field.ScaledLimit();
  if (scaled >= -limit && scaled <= limit) {
    field.SetAsScaled(scaled);
    if (field.GetAsScaled() != scaled) Fail("SetAsScaled does not read back");
    if (field.RawValue() != cv::EncodePackedDecimal(scaled, size)) {
      Fail("SetAsScaled stores other bytes than EncodePackedDecimal");
    }
  }
  try {
    field.SetAsFloat(number);
    const int64_t stored = field.GetAsScaled();
    if (stored < -limit || stored > limit) Fail("SetAsFloat stored a value beyond the field");
    if (std::fabs(number) < 1e15) {
      const double back = static_cast<double>(stored) / std::pow(10.0, decimals);
      if (std::fabs(back - number) > std::pow(10.0, -decimals) * 0.51 + 1e-9 * std::fabs(number)) {
        Fail("SetAsFloat stored " + std::to_string(back) + " for " + std::to_string(number));
      }
    }
  } catch (const cv::Abort&) {
    // Out of range: the raw value is unchanged, which the next read shows.
    (void)field.GetAsScaled();
  }
}

void Dates(const std::string& text, double number) {
  (void)cv::FileDateToDate(text, true);
  (void)cv::FileDateToLongDisplay(text, true);
  (void)cv::FileDateToShortDisplay(text, true);
  (void)cv::DisplayToFileDate(text, true);
  (void)cv::VellumFileDateToDisplay(text, true);
  cv::TDateTime parsed;
  if (cv::TryStrToDate(text, &parsed)) (void)cv::DateToStr(parsed);

  cv::TDateFieldInfo field;
  field.FixDisplayFormat();
  field.SetSize(6);
  field.SetRawValue(text.substr(0, 6));
  try {
    (void)field.LongDisplayText();
    (void)field.ShortDisplayText();
  } catch (const cv::ConvertError&) {
  }
  (void)field.GetAsDate();

  // A date of the file-date years survives the file date.
  const cv::TDateTime date(number);
  int year = 0, month = 0, day = 0;
  const std::string file_date = cv::DateToFileDate(true, date);
  if (date.TryDecodeDate(&year, &month, &day) && year >= 1980 && year <= 2079) {
    const cv::TDateTime back = cv::FileDateToDate(file_date, true);
    if (back != date.DateOnly()) Fail("file date " + file_date + " does not read back");
    field.SetAsDate(date);
    if (field.RawValue() != file_date) Fail("the date field stores another file date");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::QuietRecordLayer();
  cv::SetDateWindow();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int field_size = 1 + data[0] % 12;
  const int decimals = (data[0] >> 4) % 8;
  double number = 0;
  std::memcpy(&number, data + 1, sizeof number);
  const std::string rest(reinterpret_cast<const char*>(data + 9), size - 9);
  std::string raw = rest.substr(0, static_cast<size_t>(field_size));
  raw.resize(static_cast<size_t>(field_size), '\0');
  PackedDecimal(field_size, decimals, raw, number);
  Dates(rest, number);
  return 0;
}
