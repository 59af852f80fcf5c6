/*
 * Builds record structures for file codes from constant field tables and points program-wide
 * reference sets at the built fields. Each code's field list is an X-macro expanded twice: once
 * into LayoutField rows, and once into assignments that bind each named reference to the field at
 * the row's index. BuildCatalogueStructure adds one field per row to a newly registered structure
 * and sets the buffer length. It then records the structure as the code's current one and rebinds
 * the references, so they follow the latest build. A separate constant table lists key definitions
 * by code and key number.
 */
#include "records/layout_catalogue.h"

#include <array>

namespace cv {

namespace layouts {
// One reference set per layout, shared by the program; each build of a code overwrites its set.
ClientLayout Client;
FeeLayout Fee;
MCLayout MC;
MTLayout MT;
MRLayout MR;
CaseLayout Case;
CaseAddrLayout CaseAddr;
CalendarLayout Calendar;
KeyOnlyLayout KeyOnly;
TALayout TA;
TrDescLayout TrDesc;
// History fee has its own object of the fee layout type, so building one code leaves the other's
// references alone.
FeeLayout HistoryFee;
RunParamsLayout RunParams;
GlInterfaceLayout GlInterface;
}  // namespace layouts

namespace {

// Turns a list entry into a row: the storage token becomes the enumerator (Text gives
// FieldStorage::kText), and the name is stringized.
#define CV_ROW(index, name, storage, position, size, decimals, display) \
  {index, #name, FieldStorage::k##storage, position, size, decimals, display},
// Case rows in this list all get the name "CTD" and display kind 4. Bind skips them and reaches
// these fields by index instead.
#define CV_CTD_ROW(index, position, size, decimals) \
  {index, "CTD", FieldStorage::kPacDec, position, size, decimals, 4},

constexpr LayoutField kClientFields[] = {CV_LAYOUT_CL(CV_ROW)};
constexpr LayoutField kCaseFields[] = {CV_LAYOUT_CA(CV_ROW, CV_CTD_ROW)};
constexpr LayoutField kFeeFields[] = {CV_LAYOUT_FE(CV_ROW)};
constexpr LayoutField kTrDescFields[] = {CV_LAYOUT_TD(CV_ROW)};
constexpr LayoutField kRunParamsFields[] = {CV_LAYOUT_RD(CV_ROW)};
constexpr LayoutField kCaseAddrFields[] = {CV_LAYOUT_AD(CV_ROW)};
constexpr LayoutField kCalendarFields[] = {CV_LAYOUT_DC(CV_ROW)};
constexpr LayoutField kGlInterfaceFields[] = {CV_LAYOUT_TI(CV_ROW)};
constexpr LayoutField kTAFields[] = {CV_LAYOUT_TA(CV_ROW)};
constexpr LayoutField kKeyOnlyFields[] = {CV_LAYOUT_DI(CV_ROW)};
constexpr LayoutField kMCFields[] = {CV_LAYOUT_MC(CV_ROW)};
constexpr LayoutField kMTFields[] = {CV_LAYOUT_MT(CV_ROW)};
constexpr LayoutField kMRFields[] = {CV_LAYOUT_MR(CV_ROW)};

#undef CV_ROW
#undef CV_CTD_ROW

// Buffer length of each code. DI has no buffer, and HF reuses the fee rows and the fee length.
const CatalogueLayout kLayouts[] = {
    {kCodeCL, kClientFields, 393},
    {kCodeFE, kFeeFields, 80},
    {kCodeMC, kMCFields, 75},
    {kCodeMT, kMTFields, 71},
    {kCodeMR, kMRFields, 89},
    {kCodeCA, kCaseFields, 439},
    {kCodeAD, kCaseAddrFields, 359},
    {kCodeDC, kCalendarFields, 779},
    {kCodeDI, kKeyOnlyFields, 0},
    {kCodeTA, kTAFields, 127},
    {kCodeTD, kTrDescFields, 91},
    {kCodeHF, kFeeFields, 80},
    {kCodeRD, kRunParamsFields, 261},
    {kCodeTI, kGlInterfaceFields, 127},
};

// The same 14 codes as kLayouts, in the same order; CataloguedCodes exposes this array.
constexpr std::array<int, 14> kCatalogued = {
    kCodeCL, kCodeFE, kCodeMC, kCodeMT, kCodeMR, kCodeCA, kCodeAD,
    kCodeDC, kCodeDI, kCodeTA, kCodeTD, kCodeHF, kCodeRD, kCodeTI};

// Casts the field at each row's index to the type matching the row's storage (Text gives
// layout_detail::TextField*). The cast depends on the structure having built that index with the
// same storage.
#define CV_BIND(index, name, storage, position, size, decimals, display) \
  refs.name = static_cast<layout_detail::storage##Field*>(s->FieldByIndex(index));
// Drops the CTD rows of the case list while binding.
#define CV_NO_BIND(...)

template <typename Layout>
void BindCommon(Layout& refs, TCVFileStructure* s) {
  refs.Structure = s;
}

// Codes without a layout reach the default and leave all references unchanged.
void Bind(int code, TCVFileStructure* s) {
  switch (code) {
    case kCodeCL: {
      auto& refs = layouts::Client;
      BindCommon(refs, s);
      CV_LAYOUT_CL(CV_BIND)
      break;
    }
    case kCodeFE:
    case kCodeHF: {
      // Fee and history fee share one list, and the code picks which reference set to fill.
      auto& refs = code == kCodeFE ? layouts::Fee : layouts::HistoryFee;
      BindCommon(refs, s);
      CV_LAYOUT_FE(CV_BIND)
      break;
    }
    case kCodeMC: {
      auto& refs = layouts::MC;
      BindCommon(refs, s);
      CV_LAYOUT_MC(CV_BIND)
      break;
    }
    case kCodeMT: {
      auto& refs = layouts::MT;
      BindCommon(refs, s);
      CV_LAYOUT_MT(CV_BIND)
      break;
    }
    case kCodeMR: {
      auto& refs = layouts::MR;
      BindCommon(refs, s);
      CV_LAYOUT_MR(CV_BIND)
      break;
    }
    case kCodeCA: {
      auto& refs = layouts::Case;
      BindCommon(refs, s);
      CV_LAYOUT_CA(CV_BIND, CV_NO_BIND)
      for (int slot = 0; slot < kCtdCount; ++slot) {
        // Slot n is bound to the field at index kFirstCtdIndex + n, so the CTD rows must stay
        // consecutive in the case list.
        refs.CTD[static_cast<size_t>(slot)] = static_cast<TPacDecFieldInfo*>(
            s->FieldByIndex(kFirstCtdIndex + slot));
      }
      break;
    }
    case kCodeAD: {
      auto& refs = layouts::CaseAddr;
      BindCommon(refs, s);
      CV_LAYOUT_AD(CV_BIND)
      break;
    }
    case kCodeDC: {
      auto& refs = layouts::Calendar;
      BindCommon(refs, s);
      CV_LAYOUT_DC(CV_BIND)
      break;
    }
    case kCodeDI: {
      auto& refs = layouts::KeyOnly;
      BindCommon(refs, s);
      CV_LAYOUT_DI(CV_BIND)
      break;
    }
    case kCodeTA: {
      auto& refs = layouts::TA;
      BindCommon(refs, s);
      CV_LAYOUT_TA(CV_BIND)
      break;
    }
    case kCodeTD: {
      auto& refs = layouts::TrDesc;
      BindCommon(refs, s);
      CV_LAYOUT_TD(CV_BIND)
      break;
    }
    case kCodeRD: {
      auto& refs = layouts::RunParams;
      BindCommon(refs, s);
      CV_LAYOUT_RD(CV_BIND)
      break;
    }
    case kCodeTI: {
      auto& refs = layouts::GlInterface;
      BindCommon(refs, s);
      CV_LAYOUT_TI(CV_BIND)
      break;
    }
    default:
      break;
  }
}

#undef CV_BIND
#undef CV_NO_BIND

// Keys the programs rely on.
constexpr KeySegmentDef kCaseKey1[] = {{5, 7, "ClientCode"},
                                       {12, 7, "CaseSuffix"}};
// Segments are position, length and field label; positions count from 1, so ClientCode at 5 is
// byte offset 4.
constexpr KeySegmentDef kCaseKey2[] = {{0, 7, "case suffix"}};
constexpr KeySegmentDef kCaseKey3[] = {{19, 20, "AltID"}};
constexpr KeySegmentDef kCaseKey4[] = {{5, 7, "ClientCode"},
                                       {123, 7, "LeftJustCaseSfx"}};
constexpr KeySegmentDef kCaseKey5[] = {{412, 14, "LeftCaseClient"}};
constexpr KeySegmentDef kCaseKey6[] = {{426, 14, "RightCaseClient"}};
constexpr KeySegmentDef kClientKey1[] = {{5, 7, "Code"}};
constexpr KeySegmentDef kClientKey3[] = {{0, 0, "name order"}};
constexpr KeySegmentDef kBillKey1[] = {{5, 7, "client code"},
                                       {12, 7, "case suffix"},
                                       {19, 1, "type"},
                                       {20, 6, "transaction date"}};
constexpr KeySegmentDef kBillKey3[] = {{71, 8, "invoice number"},
                                       {19, 1, "type"}};
constexpr KeySegmentDef kFeeKey1[] = {{5, 7, "ClientCode"},
                                      {12, 7, "CaseSuffix"},
                                      {19, 1, "TrType"},
                                      {20, 6, "TrDate"}};
constexpr KeySegmentDef kFeeKey4[] = {{65, 8, "Invoice"}};
constexpr KeySegmentDef kEmployeeKey1[] = {{0, 4, "employee code"}};
constexpr KeySegmentDef kTrDescKey1[] = {{5, 8, "SequenceNumber"},
                                         {13, 1, "SequenceSuffix"}};
constexpr KeySegmentDef kTableKey1[] = {{5, 1, "type code"},
                                        {6, 1, "transaction type"}};

// Each entry gives the code, the key number, the total key length and the segments. The tests
// check the total against the segment sum only when it is nonzero.
const KeyDef kKeys[] = {
    {kCodeCA, 1, 14, kCaseKey1},     {kCodeCA, 2, 7, kCaseKey2},
    {kCodeCA, 3, 20, kCaseKey3},     {kCodeCA, 4, 14, kCaseKey4},
    {kCodeCA, 5, 14, kCaseKey5},     {kCodeCA, 6, 14, kCaseKey6},
    {kCodeCL, 1, 7, kClientKey1},    {kCodeCL, 3, 0, kClientKey3},
    {kCodeBI, 1, 21, kBillKey1},     {kCodeBI, 3, 9, kBillKey3},
    {kCodeFE, 1, 21, kFeeKey1},      {kCodeFE, 4, 8, kFeeKey4},
    {kCodeEM, 1, 4, kEmployeeKey1},  {kCodeTD, 1, 9, kTrDescKey1},
    {kCodeTB, 1, 0, kTableKey1},
};

}  // namespace

// Linear search that returns null for codes without a layout, such as BI.
const CatalogueLayout* FindCatalogueLayout(int k) {
  for (const CatalogueLayout& layout : kLayouts) {
    if (layout.code == k) return &layout;
  }
  return nullptr;
}

std::span<const int> CataloguedCodes() { return kCatalogued; }

// Returns null without registering anything when the code has no layout. Every other call creates
// a new structure, and earlier ones stay intact for whoever holds them.
TCVFileStructure* BuildCatalogueStructure(int k) {
  const CatalogueLayout* layout = FindCatalogueLayout(k);
  if (!layout) return nullptr;
  TCVFileStructure* s = NewRegisteredStructure();
  for (const LayoutField& f : layout->fields) {
    switch (f.storage) {
      case FieldStorage::kText:
        s->AddStringField(f.name, f.index, f.display_kind, f.position, f.size);
        break;
      case FieldStorage::kDate:
        s->AddDateField(f.name, f.index, f.display_kind, f.position, f.size);
        break;
      case FieldStorage::kPacDec:
        s->AddPacDecField(f.name, f.index, f.display_kind, f.decimals,
                          f.position, f.size);
        break;
    }
  }
  // The buffer length comes from the table, not from the field sizes; MT and DI differ from their
  // sums.
  s->SetBufferLength(static_cast<size_t>(layout->buffer_length));
  // Registration comes before binding, so CodeStructure(k) and the references agree once this
  // returns.
  SetCodeStructure(k, s);
  Bind(k, s);
  return s;
}

std::span<const KeyDef> KnownKeys() { return kKeys; }

// Returns null for any code and key number pair not listed, such as CA key 7.
const KeyDef* FindKey(int code, int key_number) {
  for (const KeyDef& key : kKeys) {
    if (key.code == code && key.key_number == key_number) return &key;
  }
  return nullptr;
}

}  // namespace cv
