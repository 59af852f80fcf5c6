// The bill file as the billing of a matter uses it: the fields of its
// structure by index, the record in hand, and the scans by key 1 that read
// into the structure. For the billing engine's own files.
//
// Not thread-safe: the run uses it from its one thread.
#ifndef BILLING_BILL_FILE_H
#define BILLING_BILL_FILE_H

#include <cstdint>
#include <exception>
#include <string>

#include "fixed_text.h"
#include "records/abort.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"

namespace cv::bill_file {

// Field indexes of the bill file's structure.
inline constexpr int kAuto = 0;
inline constexpr int kClientCode = 1;
inline constexpr int kCaseSuffix = 2;
inline constexpr int kTrType = 3;
inline constexpr int kTrDate = 4;
inline constexpr int kCutDate = 5;
inline constexpr int kPhb = 6;
inline constexpr int kGroupCode = 7;
inline constexpr int kFirstAmount = 8;  // Fee, DirCst, IndCst, FinChg, SalesTax, Ret
inline constexpr int kInvoice = 16;
inline constexpr int kSequence = 17;
// Record positions (1-based).
inline constexpr size_t kInvoiceAt = 71;

// The structure of the open bill file; raises cv::Abort when it is not open.
inline TCVFileStructure& Bill() {
  TCVFileStructure* bill = FileStructure(kBillFile);
  if (!bill) throw Abort("The bill file is not open.");
  return *bill;
}

// The record in hand and its parts.
inline const std::string& Record() { return Bill().Buffer(); }
inline char TypeOf(const std::string& r) { return r.size() > 18 ? r[18] : ' '; }
inline std::string DateOf(const std::string& r) { return fixed_text::Chars(r, 20, 6); }
inline char PhbOf(const std::string& r) { return r.size() > 31 ? r[31] : ' '; }
inline std::string InvoiceOf(const std::string& r) { return fixed_text::Chars(r, kInvoiceAt, 8); }
inline bool InvoiceBlank(const std::string& r) { return fixed_text::Trim(InvoiceOf(r)).empty(); }
inline bool OfMatter(const std::string& r, const std::string& matter) {
  return r.size() >= 18 && r.compare(4, 14, matter) == 0;
}

// Sets amount field `index` of the structure to `hundredths`.
inline void SetAmount(int index, int64_t hundredths) {
  auto* field = dynamic_cast<TPacDecFieldInfo*>(Bill().FieldByIndex(index));
  if (!field) throw Abort("The bill file has no amount field " + std::to_string(index) + ".");
  field->SetAsScaled(hundredths);
}

// Reads by the current key at or after `key` into the structure (fields
// unpacked), waiting for a record another program holds locked.
inline bool ReadBillFrom(const std::string& key, bool& at_end) {
  const bool found = ReadByKeyWaiting(kBillFile, key, Bill().Buffer(), at_end, kSearchGreaterOrEqual);
  if (found) Bill().UnpackFields();
  return found;
}

inline void ReadBillNext(bool& at_end) {
  ReadNext(kBillFile, Bill().Buffer(), at_end);
  if (!at_end) Bill().UnpackFields();
}

// Releases the record in hand; one that cannot be released stays locked
// until the transaction ends.
inline void UnlockQuietly() {
  try {
    UnlockRecord(kBillFile);
  } catch (const std::exception&) {
  }
}

}  // namespace cv::bill_file

#endif  // BILLING_BILL_FILE_H
