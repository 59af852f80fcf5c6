/*
 * Holds two constant tables, one of file codes and one of numbered standard files, with lookups by
 * index, code text and file number. Beside them is one structure pointer per code, set at run
 * time. A code's index is its position in kCodes, and every index-taking function checks it
 * through FileCodeAt, which throws std::out_of_range. BareStructureForCode uses each code's bare
 * kind to pick a new registered structure whose buffer is the listed length of zero bytes, the
 * pointer stored for the code, or null.
 */
#include "records/file_codes.h"

#include <array>
#include <stdexcept>

namespace cv {

namespace {

using K = BareBufferKind;

// Each entry gives the code, the file name or null, the bare kind and the bare length, then a
// flag. The order of entries fixes the indices.
constexpr std::array<FileCodeInfo, kFileCodeCount> kCodes = {{
    {"CL", "YClient.cf;CL", K::kLength, 393, true},
    {"FE", "Fee.cf;FE", K::kLength, 80, true},
    {"MC", nullptr, K::kKeepsExisting, 0, true},
    {"MT", nullptr, K::kNone, 0, true},
    {"MR", nullptr, K::kNone, 0, true},
    {"CA", "YCase.cf;CA", K::kLength, 439, true},
    {"EM", "YEmpl.cf;EM", K::kLength, 74, false},
    {"FS", "FSplit.cf;FS", K::kLength, 40, false},
    {"CD", "Cdesc.cf;CD", K::kLength, 70, false},
    {"TB", "YTable.cf;TB", K::kLength, 144, false},
    {"AD", "CaseAddr.cf;AD", K::kNone, 0, true},
    {"SC", "TSC.ck;SC", K::kLength, 2404, false},
    {"SO", "Sysop.ck;SO", K::kLength, 504, false},
    {"BI", "Bill.cf;BI", K::kLength, 86, false},
    {"MO", nullptr, K::kLength, 0, false},
    {"M2", nullptr, K::kNone, 0, false},
    {"DC", "Cal.cf;DC", K::kLength, 779, true},
    {"DI", nullptr, K::kNone, 0, true},
    {"TA", nullptr, K::kNone, 0, true},
    {"TD", "TrDesc.cf;TD", K::kNone, 0, true},
    {"HF", "HFee.cf", K::kNone, 0, true},
    {"RD", nullptr, K::kNone, 0, true},
    {"LI", nullptr, K::kLength, 48, false},
    {"TF", nullptr, K::kLength, 75, false},
    {"TI", nullptr, K::kLength, 127, true},
    {"YE", nullptr, K::kLength, 24, false},
    {"NT", nullptr, K::kLength, 97, false},
    {"YG", nullptr, K::kLength, 24, false},
    {"CF", "Conflict.ck;CF", K::kLength, 178, false},
}};

// Entries are found by their first column. The HF entry keeps its ";HF" suffix in the third column
// rather than in the name.
constexpr std::array<StandardFile, 14> kStandardFiles = {{
    {1, "YClient.cf;CL", "", kCodeCL, 1, true},
    {2, "YCase.cf;CA", "", kCodeCA, 1, true},
    {3, "YEmpl.cf;EM", "", kCodeEM, 1, true},
    {4, "FSplit.cf;FS", "", kCodeFS, 2, true},
    {5, "Cdesc.cf;CD", "", kCodeCD, 1, false},
    {6, "YTable.cf;TB", "", kCodeTB, 3, true},
    {7, "CaseAddr.cf;AD", "", kCodeAD, 1, true},
    {8, "TSC.ck;SC", "", kCodeSC, 1, true},
    {9, "Sysop.ck;SO", "", kCodeSO, 0, false},
    {10, "Fee.cf;FE", "", kCodeFE, 1, true},
    {11, "Bill.cf;BI", "", kCodeBI, 1, true},
    {12, "HFee.cf", ";HF", kCodeHF, 1, true},
    {14, "Cal.cf;DC", "", kCodeDC, 2, true},
    {15, "TrDesc.cf;TD", "", kCodeTD, 1, true},
}};

// Holds one pointer per code, starting as null. The pointers are not owned here.
std::array<TCVFileStructure*, kFileCodeCount> g_code_structures{};

}  // namespace

std::span<const FileCodeInfo> FileCodes() { return kCodes; }

const FileCodeInfo& FileCodeAt(int k) {
  if (k < 0 || k >= kFileCodeCount) throw std::out_of_range("file code");
  return kCodes[static_cast<size_t>(k)];
}

// Searches in order and returns the first match, or -1 when no code matches.
int FindFileCode(std::string_view code) {
  for (int k = 0; k < kFileCodeCount; ++k) {
    if (code == kCodes[static_cast<size_t>(k)].code) return k;
  }
  return -1;
}

TCVFileStructure* BareStructureForCode(int k) {
  const FileCodeInfo& info = FileCodeAt(k);
  switch (info.bare_kind) {
    case K::kLength:
      // Each call makes a new structure in the registry, which is never freed, so repeated calls
      // keep adding structures.
      return MakeBareStructure(static_cast<size_t>(info.bare_length));
    case K::kKeepsExisting:
      // Returns the pointer stored for the code, which is null until SetCodeStructure sets it.
      return CodeStructure(k);
    case K::kNone:
      break;
  }
  return nullptr;
}

TCVFileStructure* CodeStructure(int k) {
  // Called only for its range check.
  FileCodeAt(k);
  return g_code_structures[static_cast<size_t>(k)];
}

void SetCodeStructure(int k, TCVFileStructure* structure) {
  FileCodeAt(k);
  g_code_structures[static_cast<size_t>(k)] = structure;
}

std::span<const StandardFile> StandardFiles() { return kStandardFiles; }

const StandardFile* FindStandardFile(int n) {
  for (const StandardFile& f : kStandardFiles) {
    if (f.number == n) return &f;
  }
  return nullptr;
}

// Two numbers are answered before the table is searched. An unknown number gives an empty view,
// and every view returned refers to a string literal.
std::string_view StandardFileName(int n) {
  if (n == kHistoryBillFile) return "HBill.cf";
  if (n == kConflictFile) return "Conflict.ck;CF";
  const StandardFile* f = FindStandardFile(n);
  return f ? f->name : "";
}

}  // namespace cv
