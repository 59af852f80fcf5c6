// The layout catalogue: record layouts of the suite's files selected by file
// code, the structures built from them, and the program-wide references to
// the catalogue's fields.
//
// When the catalogue is switched on, an open of a file with a catalogued
// code takes BuildCatalogueStructure(code). That makes a new registered
// structure (alive until the program ends), stores it in the code's
// structure reference (file_codes.h) and points the code's program-wide
// field references at its descriptors, so program code reads
// `layouts::Case.ClientCode->RawValue()` for the case file's current record.
// References of an earlier open of the same code stay valid but no longer
// follow the file.
#ifndef RECORDS_LAYOUT_CATALOGUE_H
#define RECORDS_LAYOUT_CATALOGUE_H

#include <array>
#include <cstdint>
#include <span>

#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/file_structure.h"
#include "records/layout_fields.h"

namespace cv {

enum class FieldStorage : uint8_t { kText, kDate, kPacDec };

struct LayoutField {
  int index;
  const char* name;
  FieldStorage storage;
  int position;  // 1-based
  int size;
  int decimals;
  uint8_t display_kind;
};

struct CatalogueLayout {
  int code;                             // catalogue number
  std::span<const LayoutField> fields;  // in index order
  int buffer_length;                    // the structure's buffer length
};

// The layout of catalogue number `k`, or null when the code has none.
const CatalogueLayout* FindCatalogueLayout(int k);
// The catalogue numbers that have a layout (14 of them).
std::span<const int> CataloguedCodes();

// Builds the structure of code `k` from its layout (see above); null when
// the code has no layout.
TCVFileStructure* BuildCatalogueStructure(int k);

// Keys of the suite's files the programs rely on (key 0, the 4-byte
// auto-increment key on bytes 1-4, exists in every file and is not listed).
struct KeySegmentDef {
  int position;  // 1-based; 0 when not fixed by the programs
  int length;    // 0 when not fixed by the programs
  const char* field;
};

struct KeyDef {
  int code;       // catalogue number of the file's code
  int key_number;
  int length;     // length of the key text; 0 when not fixed
  std::span<const KeySegmentDef> segments;
};

std::span<const KeyDef> KnownKeys();
// The entry for `code` and `key_number`, or null.
const KeyDef* FindKey(int code, int key_number);

// ---------------------------------------------------------------------------
// Program-wide field references, one struct per layout. Members are null
// until a file of the code is opened with the catalogue on.

namespace layout_detail {
using TextField = TStringFieldInfo;
using DateField = TDateFieldInfo;
using PacDecField = TPacDecFieldInfo;
}  // namespace layout_detail

#define CV_LAYOUT_MEMBER(index, name, storage, position, size, decimals, \
                         display)                                       \
  layout_detail::storage##Field* name = nullptr;
#define CV_LAYOUT_SKIP(...)

struct ClientLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_CL(CV_LAYOUT_MEMBER)
};

// The case-to-date amounts of the case record, CTD[slot] = index 33 + slot.
enum CtdSlot : int {
  kCtdActFees, kCtdFeeWd, kCtdFeeWu,
  kCtdDirCost, kCtdDirCostWd, kCtdDirCostWu,
  kCtdIndirectCost, kCtdIndirectCostWd, kCtdIndirectCostWu,
  kCtdFeeBillings, kCtdDcBillings, kCtdIcBillings, kCtdFcBillings,
  kCtdStBillings, kCtdRetBillings,
  kCtdFeePayments, kCtdDcPayments, kCtdIcPayments, kCtdFcPayments,
  kCtdStPayments, kCtdRetPayments,
  kCtdFeeAdjustments, kCtdDcAdjustments, kCtdIcAdjustments,
  kCtdFcAdjustments, kCtdStAdjustments, kCtdRetAdjustments,
  kCtdFeeTransfers, kCtdDcTransfers, kCtdIcTransfers, kCtdFcTransfers,
  kCtdStTransfers, kCtdRetTransfers,
  kCtdTrustDebits, kCtdTrustCredits,
  kCtdFeeHours, kCtdFeeWdHours, kCtdFeeWuHours,
  kCtdCount
};
inline constexpr int kFirstCtdIndex = 33;

struct CaseLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_CA(CV_LAYOUT_MEMBER, CV_LAYOUT_SKIP)
  // Indexes 33-70; CTD[kCtdRetPayments] is CTDRetPmts and
  // CTD[kCtdRetTransfers] is CTDRetTrans.
  std::array<TPacDecFieldInfo*, kCtdCount> CTD{};
};

struct FeeLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_FE(CV_LAYOUT_MEMBER)
};
struct TrDescLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_TD(CV_LAYOUT_MEMBER)
};
struct RunParamsLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_RD(CV_LAYOUT_MEMBER)
};
struct CaseAddrLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_AD(CV_LAYOUT_MEMBER)
};
struct CalendarLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_DC(CV_LAYOUT_MEMBER)
};
struct GlInterfaceLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_TI(CV_LAYOUT_MEMBER)
};
struct TALayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_TA(CV_LAYOUT_MEMBER)
};
struct KeyOnlyLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_DI(CV_LAYOUT_MEMBER)
};
struct MCLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_MC(CV_LAYOUT_MEMBER)
};
struct MTLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_MT(CV_LAYOUT_MEMBER)
};
struct MRLayout {
  TCVFileStructure* Structure = nullptr;
  CV_LAYOUT_MR(CV_LAYOUT_MEMBER)
};

#undef CV_LAYOUT_MEMBER
#undef CV_LAYOUT_SKIP

namespace layouts {
extern ClientLayout Client;         // CL
extern FeeLayout Fee;               // FE
extern MCLayout MC;                 // MC
extern MTLayout MT;                 // MT
extern MRLayout MR;                 // MR
extern CaseLayout Case;             // CA
extern CaseAddrLayout CaseAddr;     // AD
extern CalendarLayout Calendar;     // DC
extern KeyOnlyLayout KeyOnly;       // DI
extern TALayout TA;                 // TA
extern TrDescLayout TrDesc;         // TD
extern FeeLayout HistoryFee;        // HF: same fields as FE, own references
extern RunParamsLayout RunParams;   // RD
extern GlInterfaceLayout GlInterface;  // TI
}  // namespace layouts

}  // namespace cv

#endif  // RECORDS_LAYOUT_CATALOGUE_H
