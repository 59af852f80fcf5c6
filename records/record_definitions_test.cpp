/*
 * Checks the built-in record definitions. Each stored resource must have the expected header and
 * trailer, and must load into a definition whose field count, record length and contiguous
 * numbered layout match a table. It must also encode back to the same bytes. The definitions are
 * then compared with the layout catalogue position by position, and the reader is given damaged,
 * truncated and short input.
 */
#include "records/record_definitions.h"

#include <gtest/gtest.h>

#include <string>

#include "records/file_codes.h"
#include "records/layout_catalogue.h"

namespace cv {
namespace {

// A failed load is reported under the definition's name, but an empty definition is still returned
// so the calling test carries on and reports any further mismatches.
RecordDefinition Load(const char* name) {
  std::optional<RecordDefinition> def = LoadRecordDefinition(name);
  EXPECT_TRUE(def.has_value()) << name;
  return def.value_or(RecordDefinition{});
}

TEST(RecordDefinitionsTest, EveryDefinitionRoundTrips) {
  struct Case {
    const char* name;
    size_t fields;
    int length;
  } cases[] = {{"YCLIENT", 22, 393},   {"YCASE", 73, 439},    {"FEES", 18, 80},
               {"BILLS", 16, 86},      {"TRDESC", 4, 91},     {"REPORTDATA", 34, 262},
               {"SIMPLECD", 7, 144},   {"CASEDESC", 5, 70},   {"SYSOP1", 70, 504},
               {"PRINT", 13, 97}};
  // The table lists every definition, so the count must match it exactly.
  ASSERT_EQ(DefinitionNames().size(), 10u);
  for (const Case& c : cases) {
    std::string_view bytes = DefinitionResource(c.name);
    ASSERT_FALSE(bytes.empty()) << c.name;
    std::string name = c.name;
    // The header is a length byte, the name, "0002" and a zero byte. For "FEES" that is 10 bytes:
    // the byte 4, the four letters, "0002" and the zero.
    EXPECT_EQ(bytes.substr(0, name.size() + 6),
              std::string(1, static_cast<char>(name.size())) + name + "0002" +
                  std::string(1, '\0'));
    // Every resource ends in the same five-byte trailer, four letters followed by a zero byte.
    EXPECT_EQ(bytes.substr(bytes.size() - 5), std::string("ABCD\0", 5));
    RecordDefinition def = Load(c.name);
    EXPECT_EQ(def.name, c.name);
    EXPECT_EQ(def.fields.size(), c.fields) << c.name;
    EXPECT_EQ(def.RecordLength(), c.length) << c.name;
    // Encoding the loaded definition must give back the resource byte for byte, so loading neither
    // loses nor reorders anything.
    EXPECT_EQ(EncodeRecordDefinition(def), bytes) << c.name;
    // Contiguous fields, numbered from 1.
    int end = 0;
    for (size_t i = 0; i < def.fields.size(); ++i) {
      EXPECT_EQ(def.fields[i].number, static_cast<int>(i) + 1);
      // Each offset must equal the previous field's offset plus its size, so any gap or overlap
      // between fields fails here.
      EXPECT_EQ(def.fields[i].offset, end) << c.name << " " << def.fields[i].name;
      end = def.fields[i].offset + def.fields[i].size;
    }
    const DefinitionField& first = def.fields.front();
    EXPECT_EQ(first.type, DefFieldType::kAutoInc);
    EXPECT_EQ(first.subtype, 29);
    EXPECT_EQ(first.engine_type, 15);
  }
  EXPECT_FALSE(LoadRecordDefinition("EMP").has_value());
  // Lookup ignores case, while the loaded name keeps the stored upper-case spelling.
  EXPECT_EQ(Load("yclient").name, "YCLIENT");
  EXPECT_EQ(Load("PRINT").fields[2].type, DefFieldType::kInteger);
  EXPECT_EQ(Load("PRINT").fields[2].engine_type, 1);
}

// Compares a catalogue layout with a definition field by field, skipping
// the catalogue indexes in `skip`.
void ExpectAgreement(int code, const char* name, std::initializer_list<int> skip,
                     size_t definition_start = 0) {
  const CatalogueLayout* layout = FindCatalogueLayout(code);
  RecordDefinition def = Load(name);
  size_t d = definition_start;
  // Catalogue positions count from 1 and definition offsets from 0, so catalogue position 81 must
  // meet offset 80. Names are not compared, and definition fields after the last catalogue field
  // go unchecked.
  for (const LayoutField& f : layout->fields) {
    if (std::find(skip.begin(), skip.end(), f.index) != skip.end()) continue;
    ASSERT_LT(d, def.fields.size()) << name;
    const DefinitionField& g = def.fields[d++];
    EXPECT_EQ(g.offset + 1, f.position) << name << " " << f.name;
    EXPECT_EQ(g.size, f.size) << name << " " << f.name;
    bool packed = f.storage == FieldStorage::kPacDec;
    EXPECT_EQ(g.type == DefFieldType::kDecimal, packed) << name << " " << f.name;
    if (packed) {
      EXPECT_EQ(g.decimals, f.decimals);
      EXPECT_EQ(g.engine_type, 5);
    }
  }
}

TEST(RecordDefinitionsTest, DefinitionsAgreeWithTheCatalogue) {
  ExpectAgreement(kCodeCA, "YCASE", {});
  ExpectAgreement(kCodeFE, "FEES", {});
  // One definition serves two file codes, so both catalogue layouts must line up with it.
  ExpectAgreement(kCodeHF, "FEES", {});
  ExpectAgreement(kCodeTD, "TRDESC", {});
  // The client definition keeps 385-390 as one "Unassigned"; the catalogue
  // splits it into Active and Unassigned.
  ExpectAgreement(kCodeCL, "YCLIENT", {20, 21, 22});
  RecordDefinition client = Load("YCLIENT");
  EXPECT_EQ(client.fields[20].name, "Unassigned");
  EXPECT_EQ(client.fields[20].offset, 384);
  EXPECT_EQ(client.fields[20].size, 6);
  EXPECT_EQ(client.fields[21].name, "Threshhold");
  EXPECT_EQ(client.fields[21].offset, 390);
  // Run parameters: byte 261 is HeldNonBoth to the catalogue and
  // SepMergeCases to the definition, which has HeldNonBoth at 262.
  ExpectAgreement(kCodeRD, "REPORTDATA", {});
  RecordDefinition params = Load("REPORTDATA");
  EXPECT_EQ(params.fields[32].name, "SepMergeCases");
  EXPECT_EQ(params.fields[33].name, "HeldNonBoth");
  EXPECT_EQ(params.fields[33].offset, 261);
  // The comparison above passes because it pairs fields by position only: catalogue field 32 and
  // SepMergeCases both start at byte 261.
  EXPECT_EQ(FindCatalogueLayout(kCodeRD)->fields[32].position, 261);
}

TEST(RecordDefinitionsTest, ReaderStopsAtTheFirstUnexpectedFieldNumber) {
  std::string bytes(DefinitionResource("CASEDESC"));
  RecordDefinition def = ReadRecordDefinition(bytes).value();
  ASSERT_EQ(def.fields.size(), 5u);
  // Damage the number of field 3.
  size_t header = 1 + 8 + 4 + 1;
  size_t at = header;
  for (int i = 0; i < 2; ++i) {
    // Each field entry is a two-byte number, a name-length byte at entry offset 2, the name, and
    // 16 more bytes. Two steps move from the header to the start of field 3.
    at += 2 + 1 + static_cast<unsigned char>(bytes[at + 2]) + 16;
  }
  ASSERT_EQ(bytes[at], 3);
  std::string damaged = bytes;
  // A field number other than the expected 3 ends the read after two fields; the read does not
  // fail.
  damaged[at] = 7;
  RecordDefinition cut = ReadRecordDefinition(damaged).value();
  ASSERT_EQ(cut.fields.size(), 2u);
  EXPECT_EQ(cut.fields[1].name, "ClientCode");
  // Bytes that end inside a field: only the whole fields are read.
  RecordDefinition truncated =
      ReadRecordDefinition(std::string_view(bytes).substr(0, at + 10)).value();
  EXPECT_EQ(truncated.fields.size(), 2u);
  EXPECT_FALSE(ReadRecordDefinition("").has_value());
  // A length byte of 8 promises more name than the four bytes present, so the read fails. A
  // complete header with no fields reads as an empty definition.
  EXPECT_FALSE(ReadRecordDefinition("\x08" "CASE").has_value());
  EXPECT_TRUE(ReadRecordDefinition(std::string("\x01X0002\0", 7))->fields.empty());
}

}  // namespace
}  // namespace cv
