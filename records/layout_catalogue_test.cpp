/*
 * Cross-checks the file code table, the standard file table and the layout catalogue. It covers
 * exact code lookup, bare structures, the contiguity of layout fields, building and rebinding of
 * the shared references, record unpacking and packing through the fee references, and key segments
 * against field positions.
 */
#include "records/layout_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "records/file_codes.h"

namespace cv {
namespace {

// Lookup is exact and respects letter case: lower case, shorter, longer and padded codes all give
// -1. Every code's has_layout flag must agree with the catalogue.
TEST(FileCodesTest, CodesAreFoundByExactComparison) {
  struct Case {
    const char* code;
    int expected;
  } cases[] = {{"CL", 0},  {"FE", 1},  {"MC", 2},  {"CA", 5}, {"BI", 13},
               {"HF", 20}, {"RD", 21}, {"TI", 24}, {"CF", 28}, {"cl", -1},
               {"C", -1},  {"CLX", -1}, {"", -1},  {" CL", -1}};
  for (const Case& c : cases) EXPECT_EQ(FindFileCode(c.code), c.expected) << c.code;
  ASSERT_EQ(FileCodes().size(), 29u);
  for (int k = 0; k < kFileCodeCount; ++k) {
    EXPECT_EQ(FindFileCode(FileCodeAt(k).code), k);
    EXPECT_EQ(FileCodeAt(k).has_layout, FindCatalogueLayout(k) != nullptr) << k;
  }
}

// A bare structure has the code table's buffer length and no fields, and -1 marks codes that get
// none.
TEST(FileCodesTest, BareStructuresFollowTheCodeTable) {
  struct Case {
    int code;
    int length;  // -1: no structure
  } cases[] = {{kCodeCL, 393}, {kCodeSC, 2404}, {kCodeBI, 86}, {kCodeMO, 0},
               {kCodeTI, 127}, {kCodeCF, 178}, {kCodeMT, -1}, {kCodeAD, -1},
               {kCodeHF, -1}};
  for (const Case& c : cases) {
    TCVFileStructure* s = BareStructureForCode(c.code);
    if (c.length < 0) {
      EXPECT_EQ(s, nullptr) << c.code;
    } else {
      ASSERT_NE(s, nullptr) << c.code;
      EXPECT_EQ(s->Buffer().size(), static_cast<size_t>(c.length));
      EXPECT_EQ(s->FieldCount(), 0);
    }
  }
  // MC keeps the code's current structure.
  TCVFileStructure* current = BuildCatalogueStructure(kCodeMC);
  // After a build, MC's bare structure is the structure just registered.
  EXPECT_EQ(BareStructureForCode(kCodeMC), current);
}

// Standard file numbers 13 and 16 are absent. The loop takes each file's code from the text after
// ';' in its name, or else from its suffix without the first character (";HF" gives "HF").
TEST(FileCodesTest, StandardFiles) {
  EXPECT_EQ(StandardFiles().size(), 14u);
  EXPECT_EQ(FindStandardFile(13), nullptr);
  EXPECT_EQ(FindStandardFile(16), nullptr);
  const StandardFile* hfee = FindStandardFile(12);
  ASSERT_NE(hfee, nullptr);
  EXPECT_EQ(std::string(hfee->name) + hfee->suffix, "HFee.cf;HF");
  EXPECT_EQ(FindStandardFile(9)->key_number, 0);
  EXPECT_FALSE(FindStandardFile(9)->auto_unpack);
  EXPECT_EQ(FindStandardFile(4)->key_number, 2);
  EXPECT_EQ(StandardFileName(13), "HBill.cf");
  EXPECT_EQ(StandardFileName(21), "Conflict.ck;CF");
  EXPECT_EQ(StandardFileName(17), "");
  for (const StandardFile& f : StandardFiles()) {
    std::string name = f.name;
    size_t semicolon = name.find(';');
    std::string code = semicolon == std::string::npos ? std::string(f.suffix).substr(1)
                                                      : name.substr(semicolon + 1);
    EXPECT_EQ(FindFileCode(code), f.code) << f.name;
  }
}

// Field indexes must strictly increase, each field must start where the previous one ended, and
// dates must be 6 bytes. The buffer length must equal the sum of the sizes, except for MT and DI.
TEST(LayoutCatalogueTest, LayoutsAreWellFormed) {
  // Byte ranges that two fields declare for themselves.
  const std::set<std::pair<int, int>> known_overlaps = {
      {kCodeMC, 8}, {kCodeMC, 14}, {kCodeMT, 11}, {kCodeMR, 9}, {kCodeMR, 17}};
  ASSERT_EQ(CataloguedCodes().size(), 14u);
  for (int code : CataloguedCodes()) {
    const CatalogueLayout* layout = FindCatalogueLayout(code);
    ASSERT_NE(layout, nullptr);
    int sum = 0;
    // Positions count from 1, so the first field must start at 1.
    int end = 1;
    for (size_t i = 0; i < layout->fields.size(); ++i) {
      const LayoutField& f = layout->fields[i];
      if (i > 0) {
        EXPECT_GT(f.index, layout->fields[i - 1].index);
      }
      // These listed fields declare byte ranges that overlap another field, so they are exempt
      // from the contiguity check.
      if (!known_overlaps.count({code, f.index})) {
        EXPECT_EQ(f.position, end) << FileCodeAt(code).code << " " << f.name;
      }
      end = f.position + f.size;
      sum += f.size;
      if (f.storage == FieldStorage::kDate) {
        EXPECT_EQ(f.size, 6);
      }
    }
    if (code == kCodeMT) {
      EXPECT_EQ(layout->buffer_length, 71);
    } else if (code == kCodeDI) {
      EXPECT_EQ(layout->buffer_length, 0);
    } else {
      EXPECT_EQ(layout->buffer_length, sum) << FileCodeAt(code).code;
      // The buffer must also reach the end of the last field.
      EXPECT_GE(layout->buffer_length, end - 1);
    }
  }
}

// BI has no layout, so building it yields null. CA yields 73 fields over 439 bytes, with CTD slots
// bound by index and aliased by named references.
TEST(LayoutCatalogueTest, BuildingFillsTheProgramWideReferences) {
  EXPECT_EQ(BuildCatalogueStructure(kCodeBI), nullptr);
  TCVFileStructure* first = BuildCatalogueStructure(kCodeCA);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CodeStructure(kCodeCA), first);
  EXPECT_EQ(layouts::Case.Structure, first);
  EXPECT_EQ(first->FieldCount(), 73);
  EXPECT_EQ(first->Buffer().size(), 439u);
  EXPECT_EQ(layouts::Case.ClientCode, first->FieldByIndex(1));
  EXPECT_EQ(layouts::Case.RightCaseClient, first->FieldByIndex(72));
  EXPECT_EQ(layouts::Case.CTD[kCtdActFees], first->FieldByIndex(33));
  EXPECT_EQ(layouts::Case.CTD[kCtdRetPayments], layouts::Case.CTDRetPmts);
  EXPECT_EQ(layouts::Case.CTD[kCtdRetTransfers], layouts::Case.CTDRetTrans);
  EXPECT_EQ(layouts::Case.CTD[kCtdFeeWuHours], first->FieldByIndex(70));
  EXPECT_EQ(layouts::Case.CTD[kCtdFeeWuHours]->Size(), 5);
  EXPECT_EQ(layouts::Case.CTD[kCtdTrustCredits]->Offset(), 391);
  EXPECT_EQ(layouts::Case.CTD[kCtdDcBillings]->Name(), "CTD");

  // A second open of the code: the references follow the new structure,
  // the old one stays intact for its holders.
  TFieldInfo* old_code = layouts::Case.ClientCode;
  // Marks the first structure, so the check below proves the second build neither reuses it nor
  // clears it.
  old_code->SetAsString("KEEP   ");
  TCVFileStructure* second = BuildCatalogueStructure(kCodeCA);
  EXPECT_NE(second, first);
  EXPECT_EQ(CodeStructure(kCodeCA), second);
  EXPECT_EQ(layouts::Case.ClientCode, second->FieldByIndex(1));
  EXPECT_EQ(first->FieldByIndex(1)->RawValue(), "KEEP   ");
  EXPECT_EQ(first->Buffer().size(), 439u);
}

// History fee has the same rows as fee, yet each code gets its own structure and its own field
// objects.
TEST(LayoutCatalogueTest, HistoryFeeHasTheFeeFields) {
  const CatalogueLayout* fe = FindCatalogueLayout(kCodeFE);
  const CatalogueLayout* hf = FindCatalogueLayout(kCodeHF);
  ASSERT_EQ(fe->fields.size(), hf->fields.size());
  for (size_t i = 0; i < fe->fields.size(); ++i) {
    EXPECT_STREQ(fe->fields[i].name, hf->fields[i].name);
    EXPECT_EQ(fe->fields[i].position, hf->fields[i].position);
    EXPECT_EQ(fe->fields[i].size, hf->fields[i].size);
    EXPECT_EQ(fe->fields[i].storage, hf->fields[i].storage);
    EXPECT_EQ(fe->fields[i].decimals, hf->fields[i].decimals);
  }
  TCVFileStructure* fee = BuildCatalogueStructure(kCodeFE);
  TCVFileStructure* history = BuildCatalogueStructure(kCodeHF);
  EXPECT_EQ(history->FieldCount(), 18);
  EXPECT_EQ(layouts::Fee.Structure, fee);
  EXPECT_EQ(layouts::HistoryFee.Structure, history);
  EXPECT_NE(layouts::Fee.BilAmt, layouts::HistoryFee.BilAmt);
}

// Offsets in the record are the layout positions minus 1, so ClientCode at position 5 starts at
// offset 4. The packed amount occupies the six bytes at offset 58.
TEST(LayoutCatalogueTest, FeeRecordReadsThroughTheReferences) {
  BuildCatalogueStructure(kCodeFE);
  TCVFileStructure* s = layouts::Fee.Structure;
  std::string record(80, ' ');
  record.replace(0, 4, std::string(4, '\0'));
  record.replace(4, 14, "SMITH  0000012");
  record.replace(18, 7, "F150615");
  record.replace(58, 6, std::string("\x00\x00\x01\x23\x45\x6F", 6));
  record.replace(64, 8, "     123");
  s->SetBuffer(record);
  s->UnpackFields();
  EXPECT_EQ(layouts::Fee.ClientCode->RawValue(), "SMITH  ");
  EXPECT_EQ(layouts::Fee.CaseSuffix->RawValue(), "0000012");
  EXPECT_EQ(layouts::Fee.TrType->RawValue(), "F");
  EXPECT_EQ(layouts::Fee.TrDate->GetAsDate(), TDateTime::FromYmd(1995, 6, 15));
  EXPECT_EQ(layouts::Fee.BilAmt->GetAsScaled(), 123456);
  EXPECT_EQ(layouts::Fee.Invoice->RawValue(), "     123");
  layouts::Fee.BilAmt->SetAsScaled(-5);
  s->PackFields();
  EXPECT_EQ(s->Buffer().substr(58, 6), std::string("\x00\x00\x00\x00\x00\x5D", 6));
  // Packing after the amount changes leaves the text and date bytes as they were.
  EXPECT_EQ(s->Buffer().substr(4, 21), record.substr(4, 21));
}

// Fee key 1 segments must match fee fields of the same name in position and length. A declared key
// length must equal the sum of its segments unless it is 0.
TEST(LayoutCatalogueTest, KeysMatchTheLayouts) {
  const KeyDef* fee1 = FindKey(kCodeFE, 1);
  ASSERT_NE(fee1, nullptr);
  EXPECT_EQ(fee1->length, 21);
  const CatalogueLayout* fe = FindCatalogueLayout(kCodeFE);
  for (const KeySegmentDef& seg : fee1->segments) {
    bool found = false;
    for (const LayoutField& f : fe->fields) {
      if (f.name == std::string(seg.field)) {
        EXPECT_EQ(f.position, seg.position);
        EXPECT_EQ(f.size, seg.length);
        found = true;
      }
    }
    EXPECT_TRUE(found) << seg.field;
  }
  for (const KeyDef& key : KnownKeys()) {
    int total = 0;
    for (const KeySegmentDef& seg : key.segments) total += seg.length;
    if (key.length > 0) {
      EXPECT_EQ(total, key.length) << key.code << "/" << key.key_number;
    }
  }
  EXPECT_EQ(FindKey(kCodeCA, 7), nullptr);
}

}  // namespace
}  // namespace cv
