// Field descriptors: one field of one record layout (name, 1-based offset,
// width) with a copy of the field's bytes and typed access to them.
//
// Three storage kinds: text (TStringFieldInfo), six-digit file dates
// (TDateFieldInfo) and packed decimals (TPacDecFieldInfo). Operations a kind
// does not support raise cv::Abort with a one-word text ("float", "string",
// "date", "variant"). Descriptors are made by TCVFileStructure's Add*Field
// operations and belong to that structure.
#ifndef RECORDS_FIELD_INFO_H
#define RECORDS_FIELD_INFO_H

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "records/date_time.h"

namespace cv {

// The value of a field as the data-aware side sees it.
using FieldVariant = std::variant<std::monostate, std::string, double, TDateTime>;

// Display kinds of the layouts.
enum : uint8_t {
  kDisplayDatePicker = 0,
  kDisplayText = 1,
  kDisplayNumber = 4,
  kDisplayHidden = 5,
};

inline constexpr char kValueExceedsRange[] = "Value exceeds allowable range.";

class TFieldInfo {
 public:
  TFieldInfo() = default;
  virtual ~TFieldInfo() = default;
  TFieldInfo(const TFieldInfo&) = delete;
  TFieldInfo& operator=(const TFieldInfo&) = delete;

  // Slot order of the descriptor kinds.
  virtual int64_t GetAsScaled();                         // 0
  virtual void SetSize(int32_t size);                    // 1
  virtual FieldVariant GetAsVariant();                   // 2
  virtual void SetAsVariant(const FieldVariant& value);  // 3
  virtual double GetAsFloat();                           // 4
  virtual void SetAsFloat(double value);                 // 5
  virtual std::string GetAsString();                     // 6
  virtual void SetAsString(const std::string& value);    // 7
  virtual TDateTime GetAsDate();                         // 8
  virtual void SetAsDate(TDateTime value);               // 9

  // The field's bytes as they lie in the record (length Size() after every
  // unpack; a set may leave a text field of another length).
  const std::string& RawValue() const { return raw_; }
  void SetRawValue(std::string_view bytes) { raw_.assign(bytes); }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  uint8_t DisplayKind() const { return display_kind_; }
  void SetDisplayKind(uint8_t kind) { display_kind_ = kind; }
  // Edit control mirroring the field; nothing ever sets one.
  void* LinkedControl() const { return linked_control_; }
  void SetLinkedControl(void* control) { linked_control_ = control; }
  int32_t Size() const { return size_; }
  int32_t Offset() const { return offset_; }  // 1-based
  void SetOffset(int32_t offset) { offset_ = offset; }
  const std::string& DisplayMask() const { return display_mask_; }

 protected:
  std::string raw_;
  std::string display_mask_;

 private:
  std::string name_;
  uint8_t display_kind_ = kDisplayText;
  void* linked_control_ = nullptr;
  int32_t size_ = 0;
  int32_t offset_ = 0;
};

// Text field. The raw value starts as blanks.
class TStringFieldInfo : public TFieldInfo {
 public:
  FieldVariant GetAsVariant() override;
  void SetAsVariant(const FieldVariant& value) override;
  // The raw value unchanged, trailing blanks included.
  std::string GetAsString() override;
  // Replaces the raw value with `value` unchanged (callers pad to Size()).
  void SetAsString(const std::string& value) override;
};

// Six-digit file date field (YYMMDD, YY = year - 1980). The raw value
// starts as six blanks (no date).
class TDateFieldInfo : public TFieldInfo {
 public:
  // Fixes the display order and year width from the locale's short date
  // format (done by the structure when it adds the field).
  void FixDisplayFormat();

  FieldVariant GetAsVariant() override;
  void SetAsVariant(const FieldVariant& value) override;
  void SetAsString(const std::string& value) override;
  // The stored date; the current date and time when the raw value is blank
  // or no date. Sets the two-digit-year window.
  TDateTime GetAsDate() override;
  // Stores the date; a date outside 1980-2079 (or no date) leaves the raw
  // value unchanged.
  void SetAsDate(TDateTime value) override;

  // Display text with a four-digit year when the short date format has one
  // ("yyyy"), else ShortDisplayText(). Throws ConvertError when the first
  // two characters are not a number.
  std::string LongDisplayText();
  // Display text with a two-digit year; eight blanks for a blank field.
  // Throws ConvertError when a non-blank value's first two characters are
  // not a number.
  std::string ShortDisplayText();

  const std::string& DisplayText() const { return display_text_; }
  char OrderLetter() const { return order_letter_; }
  bool FourDigitYear() const { return four_digit_year_; }

 private:
  std::string Compose(const std::string& year) const;

  std::string display_text_;
  char order_letter_ = 'D';
  bool four_digit_year_ = false;
};

// Packed-decimal number field: 2 * Size - 1 digits, then a sign half-byte
// (F positive or zero, D negative; any other sign reads as negative).
// The raw value starts as zero.
class TPacDecFieldInfo : public TFieldInfo {
 public:
  int32_t Decimals() const { return decimals_; }
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }

  // The value in units of the last decimal place (e.g. cents), exact.
  int64_t GetAsScaled() override;
  // Also rebuilds DisplayMask().
  void SetSize(int32_t size) override;
  FieldVariant GetAsVariant() override;
  void SetAsVariant(const FieldVariant& value) override;
  double GetAsFloat() override;
  // Rounds half away from zero to Decimals() places (on the value's shortest
  // decimal form, so 999999999.993 stores .99). Raises cv::Abort
  // kValueExceedsRange, raw value unchanged, when the value is beyond the
  // field's limit by more than 0.004 or does not fit after rounding. The
  // locale decimal separator is "." during the call and restored on every
  // exit.
  void SetAsFloat(double value) override;

  // Stores a value given in units of the last decimal place, without going
  // through floating point. Raises cv::Abort kValueExceedsRange, raw value
  // unchanged, when it needs more than 2 * Size - 1 digits.
  void SetAsScaled(int64_t scaled);

  // Largest storable value in units of the last decimal place.
  int64_t ScaledLimit() const;

 private:
  void Encode(uint64_t magnitude, bool negative);

  int32_t decimals_ = 0;
};

// Bytes of a packed decimal of `size` bytes holding `scaled` (|scaled| must
// fit in 2 * size - 1 digits).
std::string EncodePackedDecimal(int64_t scaled, int size);

}  // namespace cv

#endif  // RECORDS_FIELD_INFO_H
