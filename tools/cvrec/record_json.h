// Records as JSON lines, for `cvrec dump` and `cvrec load`.
//
// A record is written either decoded with a record layout (a file code's
// catalogue layout such as FE, CA or CL, or a record definition such as
// BILLS or YCASE) or as hex:
//
//   {"auto":12,"ClientCode":"ACME   ",...,"ActAmt":"1234.56","rest":"20"}
//   {"auto":12,"hex":"414243..."}
//
// - "auto": bytes 1-4, the record manager's auto-increment number (signed,
//   little-endian). Positions are left out: they differ between stores,
//   the auto-increment number is what the records keep.
// - Text fields (and dates, which are their six characters YYMMDD or six
//   blanks) are strings in which each character stands for one byte
//   (U+0000-U+00FF), so any bytes come back exactly.
// - Packed decimals are exact decimal strings with the layout's decimals
//   ("-12.50"); a field whose bytes are not a well-formed packed decimal
//   (blanks, a sign other than F or D, a negative zero) is {"hex":"..."}.
// - 16-bit integers of the definitions are numbers.
// - "rest": the bytes no field covers, in order, as hex.
// - "hex": without a layout, the record's bytes (after the four "auto"
//   bytes when the file's key 0 is the auto-increment key on bytes 1-4).
//
// Field names are in one style for every layout: the words of a name run
// together, each begun with a capital ("ClientCode"; a definition's "Client
// Code" is "ClientCode" too, and load also takes its own spelling). Names
// repeated in a layout (the case file's "CTD" amounts) are made unique with
// "#" and the field's index ("CTD#33").
//
// Dates may be written as calendar dates ("2024-06-30", "" for no date)
// instead of their six characters; load takes either form and refuses a
// date field that holds no date.
#ifndef TOOLS_CVREC_RECORD_JSON_H
#define TOOLS_CVREC_RECORD_JSON_H

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_support.h"

namespace cvrec {

enum class FieldKind { kAuto, kText, kPacked, kInteger };

struct ToolField {
  std::string name;  // unique within the layout, words run together
  std::string alias;  // a definition's own spelling ("Client Code"), or ""
  FieldKind kind = FieldKind::kText;
  int offset = 0;  // 0-based
  int size = 0;
  int decimals = 0;
  bool date = false;  // a text field holding a file date (catalogue layouts)
};

struct ToolLayout {
  std::string name;  // "FE", "BILLS"
  std::vector<ToolField> fields;

  // One past the last byte any field covers.
  int Extent() const;
};

// The catalogue layout of file code `name`, the record definition `name`,
// or one of the suite's own layouts of files that have neither (SC billing
// terms, LI list files, GLCONTROL Gl.ck, WSNAME WSName.CK, PHASE
// Vellum.cf); letter case ignored; nullopt when there is none.
std::optional<ToolLayout> FindToolLayout(std::string_view name);

// Names FindToolLayout accepts, for help texts.
std::vector<std::string> ToolLayoutNames();

// The layout a file argument implies: ";RES:NAME", then ";CODE", then the
// suite's name for the file ("Fee.cf" is FE, "HBill.cf" BILLS). A file code
// without a catalogue layout takes the definition of its file (BI: BILLS,
// TB: SIMPLECD, CD: CASEDESC, SO: SYSOP1, NT: PRINT). nullopt when none.
std::optional<ToolLayout> InferToolLayout(const FileArgument& file);

// Six blanks (no date) or a real date YYMMDD of 1980-2079.
bool IsFileDate(std::string_view text);
// A file date as "YYYY-MM-DD" ("" for six blanks). REQUIRES: IsFileDate.
std::string IsoDate(std::string_view file_date);
// "YYYY-MM-DD" as a file date's six characters; throws ToolError naming the
// field `name` when it is no such date or lies outside 1980-2079.
std::string FileDateFromIso(std::string_view text, const std::string& name);

class RecordCodec {
 public:
  // `layout` null: hex records; `auto_key`: the file's key 0 is the
  // auto-increment key on bytes 1-4 (hex records then carry "auto").
  // REQUIRES: the layout fits `record_length` (Fits()).
  // `iso_dates`: ToJson writes dates as "YYYY-MM-DD".
  RecordCodec(const ToolLayout* layout, int record_length, bool auto_key,
              bool iso_dates = false);

  static bool Fits(const ToolLayout& layout, int record_length) {
    return layout.Extent() <= record_length;
  }

  nlohmann::ordered_json ToJson(std::string_view record) const;
  // The record a JSON line stands for. A line with "hex" is a hex record
  // whatever the layout. Missing fields are blanks (texts), zero (numbers)
  // or 0 for "auto" (the record manager numbers the record). Throws
  // ToolError naming the member at fault.
  std::string FromJson(const nlohmann::json& line) const;

 private:
  const ToolLayout* layout_;
  int record_length_;
  bool auto_key_;
  bool iso_dates_;
  std::vector<std::pair<int, int>> gaps_;  // bytes no field covers
};

}  // namespace cvrec

#endif  // TOOLS_CVREC_RECORD_JSON_H
