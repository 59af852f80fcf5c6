#include "invoice_numbers.h"

#include <cstdint>

#include "fixed_text.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/file_structure.h"
#include "records/record_files.h"

namespace cv {

namespace {

constexpr char kHeaderByte = '\x01';

// Invoice header: the counter at bytes 31-38 of a Fee.cf record.
constexpr size_t kInvoiceKeyBytes = 26;
constexpr size_t kInvoiceCounterOffset = 30;
// Sequence header: the counter at bytes 14-21 of a TrDesc.cf record.
constexpr size_t kSequenceKeyBytes = 9;
constexpr size_t kSequenceCounterOffset = 13;

using fixed_text::Trim;

// The trimmed counter as a 32-bit integer: an optional sign and decimal
// digits. False for anything else.
bool ParseCounter(const std::string& raw, int32_t& n) {
  const std::string t = Trim(raw);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + (t[i] - '0');
    if (value > INT32_MAX) return false;
  }
  n = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// The 8 counter characters of a header record (blanks beyond its end).
std::string CounterText(const TDynCharArr& record, size_t offset) {
  std::string counter = offset < record.size() ? record.substr(offset, kNumberWidth) : "";
  counter.resize(kNumberWidth, ' ');
  return counter;
}

// The header with `number` in place of its counter, from byte 5 on (what
// UpdateRecord writes after the auto-increment number).
std::string RewrittenHeader(const TDynCharArr& record, size_t key_bytes,
                            const std::string& number) {
  std::string text(key_bytes, kHeaderByte);
  text += number;
  const size_t rest = 4 + key_bytes + kNumberWidth;
  if (rest < record.size()) text += record.substr(rest);
  return text;
}

// Reads the header by its key: found or not; a failure of the read is
// raised with `failure` before its text. Inside a matter's transaction the
// read locks the header, and another program billing at the same time
// holds it from its allocation until its own matter's transaction ends.
// That is not a missing header: it is raised with the status of a deadlock
// (the two runs may each hold the header the other waits for), and the
// caller rolls the matter back, letting the other go on, and bills it
// again.
bool ReadHeader(int file, const std::string& key, TDynCharArr& record,
                const std::string& failure) {
  try {
    bool locked = false;
    const bool found = ReadEqualOrLocked(file, key, record, locked);
    if (locked) throw Abort("The header record is held by another program's transaction.", kDeadlockStatus);
    return found;
  } catch (const Abort& e) {
    throw Abort(failure + "\r\r" + e.message(), e.status());
  }
}

// Writes the header back. A failure shows `box` and is raised with
// `failure` before its text.
void UpdateHeader(int file, const std::string& text, const TDynCharArr& record,
                  const std::string& box, const std::string& failure) {
  try {
    // False: the user declined to wait for another program's lock and
    // nothing was written; the number must not be handed out.
    if (!UpdateRecord(file, text, record)) throw Abort("A record lock was encountered.");
  } catch (const Abort& e) {
    platform::ShowError(box);
    throw Abort(failure + "\r\r" + e.message(), e.status());
  }
}

std::string ExhaustedText(const char* what) {
  return std::string("The ") + what + " numbers have reached " +
         std::to_string(kLastNumber) + ".";
}

// Whether the structure of Fee.cf is on a record of a caller's scan.
bool FeeScanInProgress(TCVFileStructure* fee) {
  if (!fee || !IsFileOpen(kFeeFile) || fee->AtEnd()) return false;
  std::string client_code;
  if (TFieldInfo* field = fee->FieldByIndex(1); field && field->Name() == "ClientCode") {
    client_code = field->RawValue();
  } else if (fee->Buffer().size() >= 11) {
    client_code = fee->Buffer().substr(4, 7);
  }
  return !Trim(client_code).empty();
}

}  // namespace

std::string NumberText(int32_t n) { return fixed_text::Right(std::to_string(n), kNumberWidth); }

std::string InvoiceHeaderKey() { return std::string(kInvoiceKeyBytes, kHeaderByte); }
std::string SequenceHeaderKey() { return std::string(kSequenceKeyBytes, kHeaderByte); }

bool NextInvoiceNumber(std::string& Invoice, bool& NoInvoiceYet,
                       InvoiceRange& range) {
  if (!NoInvoiceYet) return false;
  NoInvoiceYet = false;

  // The caller may be in the middle of a scan of Fee.cf: its record is
  // read again afterwards so that the scan goes on where it was.
  TCVFileStructure* fee = FileStructure(kFeeFile);
  const bool remembered = FeeScanInProgress(fee);
  if (remembered) fee->SetBookmark();
  auto restore = [&] {
    if (!remembered) return;
    fee->GotoBookmark();
    fee->UnpackFields();
  };

  bool result = false;
  try {
    TDynCharArr header;
    header.resize(80, ' ');
    if (!ReadHeader(kFeeFile, InvoiceHeaderKey(), header,
                    "Unable to find the invoice number header record.")) {
      platform::ShowError("Unable to find or read the invoice number header record.");
    } else {
      int32_t n = 0;
      if (!ParseCounter(CounterText(header, kInvoiceCounterOffset), n)) {
        platform::ShowError("Unable to interpret the invoice header record.");
        throw Abort("Unable to interpret the invoice number header record.");
      }
      if (n >= kLastNumber) {
        platform::ShowError("Unable to increment the invoice header record.");
        throw Abort("Unable to increment the invoice number header record.\r\r" +
                    ExhaustedText("invoice"));
      }
      Invoice = NumberText(n + 1);
      if (range.FirstInvoice.empty()) range.FirstInvoice = Invoice;
      if (Invoice > range.FirstInvoice) range.LastInvoice = Invoice;
      UpdateHeader(kFeeFile, RewrittenHeader(header, kInvoiceKeyBytes, Invoice), header,
                   "Unable to increment the invoice header record.",
                   "Unable to increment the invoice number header record.");
      result = true;
      UnlockRecord(kFeeFile);
    }
  } catch (...) {
    try {
      restore();
    } catch (const Abort&) {
      // The first failure is the one to report.
    }
    throw;
  }
  restore();
  return result;
}

bool NextSequenceNumber(std::string& Sequence) {
  const std::string not_found = "Unable to find the sequence number header record.";
  TDynCharArr header;
  header.resize(91, ' ');
  if (!ReadHeader(kTrDescFile, SequenceHeaderKey(), header, not_found)) {
    throw Abort(not_found);
  }
  int32_t n = 0;
  if (!ParseCounter(CounterText(header, kSequenceCounterOffset), n)) {
    const std::string text = "Unable to interpret the sequence number header record.";
    platform::ShowError(text);
    throw Abort(text);
  }
  const std::string increment = "Unable to increment the sequence number header record.";
  if (n >= kLastNumber) {
    platform::ShowError(increment);
    throw Abort(increment + "\r\r" + ExhaustedText("sequence"));
  }
  Sequence = NumberText(n + 1);
  UpdateHeader(kTrDescFile, RewrittenHeader(header, kSequenceKeyBytes, Sequence), header,
               increment, increment);
  UnlockRecord(kTrDescFile);
  return true;
}

std::string SuppliedInvoiceNumber(const std::string& supplied) {
  return fixed_text::Right(supplied, kNumberWidth);
}

}  // namespace cv
