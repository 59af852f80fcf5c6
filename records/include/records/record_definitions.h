// Record-definition resources: the named record layouts the budget
// program's tables are opened with (";RES:" + name).
//
// Ten definitions are built into the program in their stored binary form
// (see doc/layouts.md): YCLIENT, YCASE, FEES, BILLS, TRDESC, REPORTDATA,
// SIMPLECD, CASEDESC, SYSOP1, PRINT.
#ifndef RECORDS_RECORD_DEFINITIONS_H
#define RECORDS_RECORD_DEFINITIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// Field types of a definition. DO NOT CHANGE: stored values.
enum class DefFieldType : uint16_t {
  kText = 1,
  kInteger = 5,   // 16-bit signed, little-endian
  kAutoInc = 6,   // the engine's 4-byte auto-increment key
  kDecimal = 7,   // packed decimal
};

struct DefinitionField {
  int number = 0;  // 1, 2, 3 ... in order
  std::string name;
  DefFieldType type = DefFieldType::kText;
  uint16_t subtype = 0;      // 29 for auto-increment
  uint16_t size = 0;
  uint16_t decimals = 0;
  uint16_t offset = 0;       // 0-based
  uint16_t engine_type = 0;  // 0 string, 1 integer, 5 decimal, 15 autoinc
};

struct RecordDefinition {
  std::string name;
  std::string version;  // "0002"
  std::vector<DefinitionField> fields;

  // Offset + size of the field that ends last.
  int RecordLength() const;
};

// Names of the built-in definitions, in the order above.
std::span<const std::string_view> DefinitionNames();

// The stored bytes of a built-in definition (case-insensitive name), or
// empty when there is none.
std::string_view DefinitionResource(std::string_view name);

// Encodes a definition in the stored form. Field numbers, subtypes and
// engine types are written as given.
std::string EncodeRecordDefinition(const RecordDefinition& definition);

// Reads a stored definition. Fields are read while the next 16-bit value is
// the expected field number (1, 2, ...) and the field lies wholly within
// `bytes`; the first other value (the trailer "ABCD") ends the list.
// Returns nullopt when even the name and version are cut off.
std::optional<RecordDefinition> ReadRecordDefinition(std::string_view bytes);

// Reads a built-in definition; nullopt when there is none.
std::optional<RecordDefinition> LoadRecordDefinition(std::string_view name);

}  // namespace cv

#endif  // RECORDS_RECORD_DEFINITIONS_H
