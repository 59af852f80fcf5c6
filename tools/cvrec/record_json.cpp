/*
 * Maps record files to field layouts and converts records between raw bytes and JSON lines. A
 * layout comes from one of three sources in turn: the catalogue, a named record definition, or a
 * built-in suite table. It is found by file code, definition name or file name, and each source
 * becomes the same ToolLayout of named fields with an offset, size and kind. RecordCodec joins a
 * layout (or none) to a record length. ToJson decodes each field and gathers bytes no field covers
 * into "rest". FromJson builds the bytes back, checking every member, every date and every pair of
 * overlapping fields before returning a record of exactly the file's length. Without a layout,
 * records travel as hex with an optional four-byte counter.
 */
#include "record_json.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/layout_catalogue.h"
#include "records/record_definitions.h"
#include "suite_catalogue.h"
#include "suite_layouts.h"

namespace cvrec {

namespace {

// The unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// A field's member name: the words of its name run together, each begun
// with a capital ("Client Code" and "Sys\\Cut Date" give "ClientCode" and
// "SysCutDate"; "ClientCode" stays as it is); "$" is the word "Dollars"
// ("Billable $" is "BillableDollars").
std::string MemberName(std::string_view name) {
  // Letters after the first of a word keep their case, so "ClientCode" stays as it is. A name with
  // no letters, digits, "$" or "%" becomes "Field".
  std::string out;
  bool word_start = true;
  for (char c : name) {
    if (c == '$' || c == '%') {
      out += c == '$' ? "Dollars" : "Percent";
      word_start = true;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      out += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      word_start = false;
    } else {
      word_start = true;
    }
  }
  return out.empty() ? std::string("Field") : out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Gives repeated names "#index" so that every field has its own member.
void MakeNamesUnique(std::vector<ToolField>& fields, const std::vector<int>& indexes) {
  std::map<std::string, int> count;
  for (const ToolField& f : fields) ++count[f.name];
  for (size_t i = 0; i < fields.size(); ++i) {
    if (count[fields[i].name] > 1) fields[i].name += "#" + std::to_string(indexes[i]);
  }
}

// Catalogue positions count from 1, so the offset is position - 1. A four-byte field named "Auto"
// at position 1 becomes the kAuto member "auto", unless it is packed: the packed check runs first.
std::optional<ToolLayout> CatalogueLayout(int k) {
  const cv::CatalogueLayout* layout = cv::FindCatalogueLayout(k);
  if (layout == nullptr) return std::nullopt;
  ToolLayout out;
  out.name = cv::FileCodeAt(k).code;
  std::vector<int> indexes;
  for (const cv::LayoutField& f : layout->fields) {
    ToolField t;
    t.name = MemberName(f.name);
    t.offset = f.position - 1;
    t.size = f.size;
    t.decimals = f.decimals;
    t.date = f.storage == cv::FieldStorage::kDate;
    // The run parameters carry the grouping code in the first two bytes of
    // the start billing date, which the programs never read as a date.
    if (out.name == std::string("RD") && t.name == "StartBillDate") t.date = false;
    if (f.storage == cv::FieldStorage::kPacDec) {
      t.kind = FieldKind::kPacked;
    } else if (t.name == "Auto" && f.position == 1 && f.size == 4) {
      t.kind = FieldKind::kAuto;
      t.name = "auto";
    }
    out.fields.push_back(t);
    indexes.push_back(f.index);
  }
  MakeNamesUnique(out.fields, indexes);
  return out;
}

// Definition offsets are used as given, counting from 0. alias keeps the definition's own spelling
// whenever MemberName changed it, so FromJson accepts either name.
std::optional<ToolLayout> DefinitionLayout(std::string_view name) {
  std::optional<cv::RecordDefinition> definition = cv::LoadRecordDefinition(name);
  if (!definition) return std::nullopt;
  ToolLayout out;
  out.name = Upper(definition->name);
  std::vector<int> indexes;
  for (const cv::DefinitionField& f : definition->fields) {
    ToolField t;
    t.name = MemberName(f.name);
    if (t.name != f.name) t.alias = f.name;
    t.offset = f.offset;
    t.size = f.size;
    t.decimals = f.decimals;
    switch (f.type) {
      // A text field counts as a date when it is six bytes and its name ends in "Date", except
      // REPORTDATA's StartBillDate.
      case cv::DefFieldType::kText:
        t.kind = FieldKind::kText;
        // The definitions keep dates as text; their names say which.
        t.date = t.size == 6 && EndsWith(t.name, "Date") &&
                 !(out.name == "REPORTDATA" && t.name == "StartBillDate");
        break;
      case cv::DefFieldType::kInteger: t.kind = FieldKind::kInteger; break;
      case cv::DefFieldType::kAutoInc:
        t.kind = FieldKind::kAuto;
        t.name = "auto";
        break;
      case cv::DefFieldType::kDecimal: t.kind = FieldKind::kPacked; break;
    }
    // Only what the codec can write back exactly.
    if ((t.kind == FieldKind::kInteger && t.size != 2) ||
        (t.kind == FieldKind::kAuto && (t.size != 4 || t.offset != 0))) {
      // A non-two-byte integer, or an auto field that is not four bytes at offset 0, falls back to
      // text. The auto field also gets its MemberName back in place of "auto".
      t.kind = FieldKind::kText;
      t.name = MemberName(f.name);
    }
    out.fields.push_back(t);
    indexes.push_back(f.number);
  }
  MakeNamesUnique(out.fields, indexes);
  return out;
}

// The definition of the files of a code that has no catalogue layout.
const char* DefinitionForCode(std::string_view code) {
  // std::less<> lets find take the string_view without building a std::string.
  static const std::map<std::string, const char*, std::less<>> kDefinitions = {
      {"BI", "BILLS"}, {"TB", "SIMPLECD"}, {"CD", "CASEDESC"},
      {"SO", "SYSOP1"}, {"NT", "PRINT"}};
  auto it = kDefinitions.find(code);
  return it == kDefinitions.end() ? nullptr : it->second;
}

// The suite's layouts of files with neither a catalogue layout nor a
// record definition.
struct SuiteField {
  const char* name;
  cv::suite::Field field;
  // Only entries that list true are treated as dates.
  bool date = false;
};

struct SuiteLayoutEntry {
  const char* name;
  const char* file;  // the suite's name for such a file, or ""
  std::vector<SuiteField> fields;
};

const std::vector<SuiteLayoutEntry>& SuiteLayouts() {
  namespace s = cv::suite;
  // The table is built once, on the first call, and every later call returns a reference to it.
  static const std::vector<SuiteLayoutEntry> layouts = {
      {"SC", s::kTermsFile,
       {{"Key", s::terms::Key}, {"Description", s::terms::Description},
        {"TransferNarrative", s::terms::TransferNarrative},
        {"FinanceRate", s::terms::FinanceRate}, {"FinanceMinimum", s::terms::FinanceMinimum},
        {"FinanceDays", s::terms::FinanceDays}, {"SalesTaxRate", s::terms::SalesTaxRate},
        {"CompoundFinance", s::terms::CompoundFinance}}},
      {"LI", "",
       {{"Identifier", s::listfile::Identifier}, {"BillDate", s::listfile::BillDate, true},
        {"StartTranDate", s::listfile::StartTranDate, true},
        {"EndTranDate", s::listfile::EndTranDate, true}}},
      {"GLCONTROL", s::kGlControlFile,
       {{"Key", s::glcontrol::Key}, {"Switches", s::glcontrol::Switches},
        {"Description", s::glcontrol::Description}}},
      {"WSNAME", s::kWorkstationFile,
       {{"Number", s::wsname::Number}, {"Name", s::wsname::Name}}},
      {"PHASE", s::kPhaseFile,
       {{"ClientCode", s::phase::ClientCode}, {"CaseSuffix", s::phase::CaseSuffix},
        {"GroupCode", s::phase::GroupCode}, {"Hours", s::phase::Hours},
        {"Dollars", s::phase::Dollars}}},
  };
  return layouts;
}

ToolLayout MakeSuiteLayout(const SuiteLayoutEntry& entry) {
  ToolLayout out;
  out.name = entry.name;
  // Every suite layout begins with a four-byte auto field at offset 0 that the table itself does
  // not list. The table positions count from 1.
  out.fields.push_back(ToolField{"auto", "", FieldKind::kAuto, 0, 4, 0, false});
  for (const SuiteField& f : entry.fields) {
    ToolField t;
    t.name = f.name;
    t.kind = f.field.packed ? FieldKind::kPacked : FieldKind::kText;
    t.offset = f.field.position - 1;
    t.size = f.field.size;
    t.decimals = f.field.decimals;
    t.date = f.date;
    out.fields.push_back(t);
  }
  return out;
}

std::optional<ToolLayout> SuiteLayout(std::string_view name) {
  for (const SuiteLayoutEntry& entry : SuiteLayouts()) {
    if (name == entry.name) return MakeSuiteLayout(entry);
  }
  return std::nullopt;
}

// An unknown code gives nullopt. A known code tries the catalogue, then the code-to-definition
// map, then the suite table under the same code.
std::optional<ToolLayout> LayoutForCode(const std::string& code) {
  int k = cv::FindFileCode(code);
  if (k < 0) return std::nullopt;
  if (auto layout = CatalogueLayout(k)) return layout;
  if (const char* definition = DefinitionForCode(code)) return DefinitionLayout(definition);
  return SuiteLayout(code);
}

std::string BaseName(const std::string& path) {
  // Both separators are accepted, so paths with either slash give the bare file name.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Little-endian: the loop runs from the highest byte down, so bytes 01 00 00 00 give 1. Four bytes
// must exist from at.
int32_t Int32At(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// Little-endian, low byte first. The value is cut to size bytes in two's complement, so -1 with
// size 2 gives FF FF.
void PutInt(std::string& bytes, size_t at, int64_t value, int size) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// Largest packed decimal the codec decodes to digits (17 digits fit in
// 64 bits); larger fields are given as hex.
constexpr int kMaxPackedSize = 9;

// "-1234.56" from a value in units of the last decimal place.
std::string ScaledText(int64_t scaled, int decimals) {
  // Negating through unsigned arithmetic keeps even INT64_MIN defined. When there are too few
  // digits, zeros are added in front: 5 with 2 decimals becomes "005" and then "0.05". Likewise,
  // -123456 with 2 decimals gives "-1234.56".
  bool negative = scaled < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(magnitude);
  if (decimals > 0) {
    if (digits.size() <= static_cast<size_t>(decimals)) {
      digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<size_t>(decimals), ".");
  }
  return negative ? "-" + digits : digits;
}

// The packed decimal's value as text, or nullopt when the bytes are not
// exactly what writing that value gives.
std::optional<std::string> PackedText(std::string_view bytes, int decimals) {
  // Digits are read from the nibbles, high nibble first, giving 2 * size - 1 of them, and the low
  // nibble of the last byte is the sign. For example, bytes 12 34 5F give 12345, which with 2
  // decimals is "123.45". A nibble above 9, a sign other than F or D, or a negative zero gives
  // nullopt, and the caller then shows the field as hex.
  const int size = static_cast<int>(bytes.size());
  if (size < 1 || size > kMaxPackedSize) return std::nullopt;
  uint64_t magnitude = 0;
  for (int i = 0; i < 2 * size - 1; ++i) {
    int nibble = (static_cast<uint8_t>(bytes[static_cast<size_t>(i / 2)]) >> (i % 2 == 0 ? 4 : 0)) & 15;
    if (nibble > 9) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(nibble);
  }
  int sign = static_cast<uint8_t>(bytes.back()) & 15;
  if (sign != 0x0F && sign != 0x0D) return std::nullopt;
  if (sign == 0x0D && magnitude == 0) return std::nullopt;  // negative zero
  int64_t scaled = static_cast<int64_t>(magnitude);
  if (sign == 0x0D) scaled = -scaled;
  return ScaledText(scaled, decimals);
}

// The bytes of a packed decimal given as "-12.5" (up to `decimals`
// places). Throws ToolError.
std::string PackedBytes(const std::string& text, int size, int decimals) {
  if (size > kMaxPackedSize) throw ToolError("a field this wide takes {\"hex\":...} only");
  // The accepted form is an optional sign, digits, then an optional point and digits. The fraction
  // is padded to decimals and leading zeros are dropped. Take "-12.5" with 2 decimals and size 3:
  // the fraction "5" becomes "50", the digits are "1250", and since 4 <= 5 it encodes -1250.
  // "0.00" loses all of its digits and encodes 0, while "-" and "." alone are refused.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) fraction += text[i++];
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) {
    throw ToolError("\"" + text + "\" is not a decimal number");
  }
  if (fraction.size() > static_cast<size_t>(decimals)) {
    throw ToolError("\"" + text + "\" has more than " + std::to_string(decimals) + " decimals");
  }
  fraction.append(static_cast<size_t>(decimals) - fraction.size(), '0');
  std::string digits = whole + fraction;
  // find_first_not_of gives npos for all zeros; min with size then erases the whole string instead
  // of throwing.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > static_cast<size_t>(2 * size - 1)) {
    throw ToolError("\"" + text + "\": " + cv::kValueExceedsRange);
  }
  // At most 17 digits remain, so stoll cannot overflow.
  int64_t scaled = digits.empty() ? 0 : std::stoll(digits);
  return cv::EncodePackedDecimal(negative ? -scaled : scaled, size);
}

std::string StringMember(const nlohmann::json& value, const std::string& name) {
  if (!value.is_string()) throw ToolError(name + ": not a string");
  // Conversion errors from TextToBytes are re-thrown with the member name in front.
  try {
    return TextToBytes(value.get<std::string>());
  } catch (const ToolError& e) {
    throw ToolError(name + ": " + e.what());
  }
}

std::string HexMember(const nlohmann::json& value, const std::string& name) {
  if (!value.is_string()) throw ToolError(name + ": not a hex string");
  try {
    return FromHex(value.get<std::string>());
  } catch (const ToolError& e) {
    throw ToolError(name + ": " + e.what());
  }
}

int64_t AutoMember(const nlohmann::json& value) {
  if (!value.is_number_integer()) throw ToolError("auto: not a whole number");
  // Accepted range is -2^31 to 2^32-1. Both ends are written as four bytes, so 4294967295 and -1
  // give the same bytes.
  bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= UINT32_MAX
                                         : value.get<int64_t>() >= INT32_MIN;
  if (!fits) throw ToolError("auto: " + value.dump() + " does not fit in four bytes");
  return value.get<int64_t>();
}

}  // namespace

// Six blanks count as a date. Otherwise the text must be six digits YYMMDD, with the year taken as
// 1980 + YY. February of YY 00 allows 29 days, since 1980 is a leap year, and of YY 01 only 28.
bool IsFileDate(std::string_view text) {
  if (text.size() != 6) return false;
  if (text.find_first_not_of(' ') == std::string_view::npos) return true;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int year = 1980 + (text[0] - '0') * 10 + (text[1] - '0');
  const int month = (text[2] - '0') * 10 + (text[3] - '0');
  const int day = (text[4] - '0') * 10 + (text[5] - '0');
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string IsoDate(std::string_view file_date) {
  // Expects text that IsFileDate accepted. Blanks become "". Otherwise YY is added to 1980, and
  // month and day are copied unchanged.
  if (file_date.find_first_not_of(' ') == std::string_view::npos) return "";
  const int yy = (file_date[0] - '0') * 10 + (file_date[1] - '0');
  return std::to_string(1980 + yy) + "-" + std::string(file_date.substr(2, 2)) + "-" +
         std::string(file_date.substr(4, 2));
}

std::string FileDateFromIso(std::string_view text, const std::string& name) {
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  // Only the shape and the year range are checked here. Month and day are copied as they are, and
  // FromJson's later IsFileDate pass rejects impossible ones.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4) ||
      !digits(5, 2) || !digits(8, 2)) {
    throw ToolError(name + ": \"" + std::string(text) + "\" is not a date YYYY-MM-DD");
  }
  const int year = std::stoi(std::string(text.substr(0, 4)));
  if (year < 1980 || year > 2079) {
    throw ToolError(name + ": \"" + std::string(text) + "\" lies outside 1980-2079");
  }
  // The 1980-2079 range keeps year - 1980 between 0 and 99; one digit gets a leading zero.
  std::string yy = std::to_string(year - 1980);
  if (yy.size() == 1) yy = "0" + yy;
  return yy + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
}

int ToolLayout::Extent() const {
  // The end of the furthest field: a field at offset 10 of size 6 gives 16. An empty layout gives
  // 0.
  int extent = 0;
  for (const ToolField& f : fields) extent = std::max(extent, f.offset + f.size);
  return extent;
}

std::optional<ToolLayout> FindToolLayout(std::string_view name) {
  // Names match without regard to case. A two-letter name is tried as a file code first, then as a
  // definition name, then as a suite table entry.
  std::string upper = Upper(name);
  if (upper.size() == 2) {
    if (auto layout = LayoutForCode(upper)) return layout;
  }
  if (auto layout = DefinitionLayout(upper)) return layout;
  return SuiteLayout(upper);
}

std::vector<std::string> ToolLayoutNames() {
  std::vector<std::string> names;
  // Codes with any layout source come first, then every definition name. Suite entries are added
  // only when longer than two letters, since two-letter ones reach the list through the code loop.
  for (int k = 0; k < cv::kFileCodeCount; ++k) {
    const char* code = cv::FileCodeAt(k).code;
    if (cv::FindCatalogueLayout(k) != nullptr || DefinitionForCode(code) != nullptr ||
        SuiteLayout(code)) {
      names.emplace_back(code);
    }
  }
  for (std::string_view d : cv::DefinitionNames()) names.emplace_back(d);
  for (const SuiteLayoutEntry& entry : SuiteLayouts()) {
    if (std::string_view(entry.name).size() > 2) names.emplace_back(entry.name);
  }
  return names;
}

std::optional<ToolLayout> InferToolLayout(const FileArgument& file) {
  // The order is: an explicit definition, an explicit code, the name HBILL.CF, a suite file that
  // has a code, a suite table file name, and then the standard name of each code with any ";"
  // suffix cut off. All name comparisons ignore case.
  if (!file.definition.empty()) return DefinitionLayout(file.definition);
  if (!file.code.empty()) return LayoutForCode(file.code);
  const std::string base = BaseName(file.path);
  if (Upper(base) == "HBILL.CF") return DefinitionLayout("BILLS");
  if (const cv::suite::SuiteFile* suite = cv::suite::FindSuiteFile(base);
      suite != nullptr && !suite->code.empty()) {
    return LayoutForCode(suite->code);
  }
  for (const SuiteLayoutEntry& entry : SuiteLayouts()) {
    if (*entry.file != '\0' && Upper(entry.file) == Upper(base)) return MakeSuiteLayout(entry);
  }
  for (const cv::FileCodeInfo& info : cv::FileCodes()) {
    if (info.standard_name == nullptr) continue;
    std::string standard = info.standard_name;
    standard = standard.substr(0, standard.find(';'));
    if (Upper(standard) == Upper(base)) return LayoutForCode(info.code);
  }
  return std::nullopt;
}

RecordCodec::RecordCodec(const ToolLayout* layout, int record_length, bool auto_key,
                         bool iso_dates)
    : layout_(layout),
      record_length_(record_length),
      auto_key_(auto_key && record_length >= 4),
      iso_dates_(iso_dates) {
  // Records are taken as hex when there is no layout; auto_key_ already required at least four
  // bytes.
  if (layout_ == nullptr) return;
  // Gaps are the runs of bytes no field covers, as (start, length) pairs in ascending order. For
  // example, with a 20-byte record and fields over bytes 0-3 and 8-15, the gaps are (4,4) and
  // (16,4). Field bytes past the record length are ignored.
  std::vector<bool> covered(static_cast<size_t>(record_length), false);
  for (const ToolField& f : layout_->fields) {
    for (int i = f.offset; i < f.offset + f.size && i < record_length; ++i) {
      covered[static_cast<size_t>(i)] = true;
    }
  }
  for (int i = 0; i < record_length; ++i) {
    if (covered[static_cast<size_t>(i)]) continue;
    if (!gaps_.empty() && gaps_.back().first + gaps_.back().second == i) {
      ++gaps_.back().second;
    } else {
      gaps_.emplace_back(i, 1);
    }
  }
}

nlohmann::ordered_json RecordCodec::ToJson(std::string_view record) const {
  nlohmann::ordered_json line;
  // Without a layout, the first four bytes become the signed "auto" member when auto_key_ is set,
  // and the rest goes out as hex.
  if (layout_ == nullptr) {
    if (auto_key_) {
      line["auto"] = Int32At(record, 0);
      line["hex"] = ToHex(record.substr(4));
    } else {
      line["hex"] = ToHex(record);
    }
    return line;
  }
  // ordered_json keeps the members in layout order. The record must be at least as long as every
  // field's end.
  for (const ToolField& f : layout_->fields) {
    std::string_view bytes = record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.size));
    switch (f.kind) {
      case FieldKind::kAuto:
        line[f.name] = Int32At(bytes, 0);
        break;
      case FieldKind::kText:
        // Only bytes that pass IsFileDate become ISO dates; anything else is shown as text, so it
        // can still be written back.
        if (iso_dates_ && f.date && f.size == 6 && IsFileDate(bytes)) {
          line[f.name] = IsoDate(bytes);
        } else {
          line[f.name] = BytesToText(bytes);
        }
        break;
      case FieldKind::kInteger:
        // A signed 16-bit value, little-endian.
        line[f.name] = static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) |
                                            (static_cast<uint8_t>(bytes[1]) << 8));
        break;
      case FieldKind::kPacked:
        if (auto text = PackedText(bytes, f.decimals)) {
          line[f.name] = *text;
        } else {
          // The {"hex":...} object is the form FromJson's packed branch accepts back.
          line[f.name] = nlohmann::ordered_json{{"hex", ToHex(bytes)}};
        }
        break;
    }
  }
  if (!gaps_.empty()) {
    std::string rest;
    for (auto [at, n] : gaps_) rest += record.substr(static_cast<size_t>(at), static_cast<size_t>(n));
    // The gap bytes are joined in ascending order; FromJson splits "rest" back in the same order.
    line["rest"] = ToHex(rest);
  }
  return line;
}

std::string RecordCodec::FromJson(const nlohmann::json& line) const {
  // The two accepted forms are hex (with an optional auto counter) and named fields. For example,
  // with 12-byte records, "auto" plus 8 hex bytes makes 4 + 8 = 12.
  if (!line.is_object()) throw ToolError("not a JSON object");
  const size_t length = static_cast<size_t>(record_length_);
  // The hex form is tested first, so a line holding "hex" is never read as fields.
  if (line.contains("hex")) {
    for (auto it = line.begin(); it != line.end(); ++it) {
      if (it.key() != "hex" && it.key() != "auto") {
        throw ToolError("unknown member \"" + it.key() + "\" beside \"hex\"");
      }
    }
    std::string record;
    if (line.contains("auto")) {
      record.assign(4, '\0');
      PutInt(record, 0, AutoMember(line["auto"]), 4);
    }
    record += HexMember(line["hex"], "hex");
    if (record.size() != length) {
      throw ToolError("the record has " + std::to_string(record.size()) +
                      " bytes; the file's records have " + std::to_string(length));
    }
    return record;
  }
  if (layout_ == nullptr) {
    throw ToolError("fields given but no record layout is known for the file (use --layout)");
  }
  // Each member other than "rest" must name a field, or the alias of one.
  for (auto it = line.begin(); it != line.end(); ++it) {
    if (it.key() == "rest") continue;
    bool known = std::any_of(layout_->fields.begin(), layout_->fields.end(), [&](const ToolField& f) {
      return f.name == it.key() || (!f.alias.empty() && f.alias == it.key());
    });
    if (!known) {
      throw ToolError("unknown field \"" + it.key() + "\" for layout " + layout_->name);
    }
  }
  // The record starts as blanks, so uncovered bytes stay blank unless "rest" is given. A missing
  // field defaults to a zero counter, blanks, integer 0 or packed zero.
  std::string record(length, ' ');
  std::vector<std::string> written(layout_->fields.size());
  for (size_t i = 0; i < layout_->fields.size(); ++i) {
    const ToolField& f = layout_->fields[i];
    // The member name takes precedence over the alias when a line gives both.
    const nlohmann::json* value = line.contains(f.name) ? &line[f.name]
                                  : !f.alias.empty() && line.contains(f.alias) ? &line[f.alias]
                                                                               : nullptr;
    std::string bytes;
    switch (f.kind) {
      case FieldKind::kAuto:
        bytes.assign(4, '\0');
        if (value) PutInt(bytes, 0, AutoMember(*value), 4);
        break;
      case FieldKind::kText:
        bytes = value ? StringMember(*value, f.name) : std::string();
        // A 10-character value in a six-byte date field is read as YYYY-MM-DD. Other lengths are
        // kept as text and checked by the date pass below.
        if (f.date && f.size == 6 && bytes.size() == 10) bytes = FileDateFromIso(bytes, f.name);
        if (bytes.size() > static_cast<size_t>(f.size)) {
          throw ToolError(f.name + ": " + std::to_string(bytes.size()) +
                          " characters for a field of " + std::to_string(f.size));
        }
        bytes.append(static_cast<size_t>(f.size) - bytes.size(), ' ');
        break;
      case FieldKind::kInteger: {
        int64_t v = 0;
        if (value) {
          if (!value->is_number_integer()) throw ToolError(f.name + ": not a whole number");
          v = value->get<int64_t>();
          if (v < INT16_MIN || v > INT16_MAX) throw ToolError(f.name + ": outside -32768 to 32767");
        }
        bytes.assign(2, '\0');
        PutInt(bytes, 0, v, 2);
        break;
      }
      case FieldKind::kPacked:
        try {
          if (value == nullptr) {
            bytes = PackedBytes("0", f.size, f.decimals);
          } else if (value->is_object()) {
            if (value->size() != 1 || !value->contains("hex")) {
              throw ToolError("give {\"hex\":\"...\"} or a decimal string");
            }
            bytes = HexMember((*value)["hex"], "hex");
            if (bytes.size() != static_cast<size_t>(f.size)) {
              throw ToolError("hex: " + std::to_string(bytes.size()) + " bytes for a field of " +
                              std::to_string(f.size));
            }
          } else if (value->is_string()) {
            bytes = PackedBytes(value->get<std::string>(), f.size, f.decimals);
          } else if (value->is_number_integer()) {
            // Whole numbers are passed as their decimal text. Floating values are refused, to keep
            // binary rounding out of amounts.
            bytes = PackedBytes(value->dump(), f.size, f.decimals);
          } else {
            throw ToolError("give the amount as a string, e.g. \"12.50\"");
          }
        } catch (const ToolError& e) {
          throw ToolError(f.name + ": " + e.what());
        }
        break;
    }
    // A later field overwrites an earlier one over the same bytes; the comparison loop below
    // catches any disagreement.
    record.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.size), bytes);
    written[i] = std::move(bytes);
  }
  // Date fields hold dates, but in the suite's number headers, whose
  // counter bytes lie over them.
  if (!cv::suite::IsNumberHeader(layout_->name, record)) {
    for (const ToolField& f : layout_->fields) {
      if (!f.date || f.size != 6) continue;
      const std::string_view bytes = std::string_view(record).substr(static_cast<size_t>(f.offset), 6);
      if (!IsFileDate(bytes)) {
        throw ToolError(f.name + ": \"" + BytesToText(bytes) +
                        "\" is not a date YYMMDD of 1980-2079 (nor six blanks)");
      }
    }
  }
  // Fields over the same bytes (the MC, MT and MR layouts) must agree.
  for (size_t i = 0; i < layout_->fields.size(); ++i) {
    const ToolField& f = layout_->fields[i];
    // A field's bytes in the finished record must still equal what it wrote. This fails when a
    // later overlapping field wrote different bytes there.
    if (record.compare(static_cast<size_t>(f.offset), static_cast<size_t>(f.size), written[i]) != 0) {
      throw ToolError(f.name + ": disagrees with a field over the same bytes");
    }
  }
  if (line.contains("rest")) {
    std::string rest = HexMember(line["rest"], "rest");
    size_t needed = 0;
    for (auto [at, n] : gaps_) needed += static_cast<size_t>(n);
    // "rest" must be exactly as long as all gaps together, and it is laid back into them in
    // ascending order.
    if (rest.size() != needed) {
      throw ToolError("rest: " + std::to_string(rest.size()) + " bytes where the layout leaves " +
                      std::to_string(needed) + " uncovered");
    }
    size_t from = 0;
    for (auto [at, n] : gaps_) {
      record.replace(static_cast<size_t>(at), static_cast<size_t>(n), rest, from, static_cast<size_t>(n));
      from += static_cast<size_t>(n);
    }
  }
  return record;
}

}  // namespace cvrec
