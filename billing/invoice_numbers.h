// Invoice and sequence numbers.
//
// Every billing carries an invoice number, and every billing and retainer
// transfer a sequence number. Both come from counters kept in header
// records inside ordinary data files, shared by every program of the suite
// that hands out numbers:
//
//   invoice header, Fee.cf (file 10), 80 bytes
//     bytes 1-4    auto-increment number (left unchanged)
//     bytes 5-30   26 bytes 0x01 (where an ordinary record keeps its key)
//     bytes 31-38  last invoice number handed out, "%8s"
//     bytes 39-80  written back as read
//   sequence header, TrDesc.cf (file 15), 91 bytes
//     bytes 1-4    auto-increment number (left unchanged)
//     bytes 5-13   9 bytes 0x01 (SequenceNumber and SequenceSuffix)
//     bytes 14-21  last sequence number handed out, "%8s"
//     bytes 22-91  written back as read
//
// Each header is found by an equal read on its 0x01 bytes with the file's
// key 1, rewritten with the next number and unlocked at once. The update
// belongs to the caller's record-manager transaction: a rollback gives the
// number back. The headers must exist; the billing generator never makes
// them.
//
// Not thread-safe: called from the program's one thread.
#ifndef BILLING_INVOICE_NUMBERS_H
#define BILLING_INVOICE_NUMBERS_H

#include <cstdint>
#include <string>

namespace cv {

// The status a number header's read raises when another program's
// transaction holds the header (the record manager's deadlock status: two
// billing runs may each hold the header the other needs); the matter's
// transaction is rolled back and billed again (bill_matter.h).
inline constexpr int kDeadlockStatus = 78;

inline constexpr int kNumberWidth = 8;
// The largest number the 8-character counters hold.
inline constexpr int32_t kLastNumber = 99999999;

// `n` right-justified in eight characters ("%8s" of its decimal text).
std::string NumberText(int32_t n);

// The key of each header: 0x01 bytes.
std::string InvoiceHeaderKey();   // 26 bytes
std::string SequenceHeaderKey();  // 9 bytes

// The invoice numbers the run handed out, for the billing log. Owned by
// the run; not rolled back with a transaction.
struct InvoiceRange {
  std::string FirstInvoice;  // the first number handed out ("" before)
  std::string LastInvoice;   // the latest one greater than FirstInvoice
};

// The next invoice number for the matter in hand, into `Invoice`.
// Returns false without reading anything when `NoInvoiceYet` is already
// false (the matter has its number); otherwise clears it. When Fee.cf's
// structure is on a record of a scan (ClientCode not blank, not at the
// end), that record is current again afterwards with its fields unpacked.
//
// Failures: a header that is not found shows "Unable to find or read the
// invoice number header record." and returns false. A read failure is
// raised as cv::Abort "Unable to find the invoice number header record."
// + "\r\r" + its text; a counter that is not a number shows "Unable to
// interpret the invoice header record." and raises "Unable to interpret
// the invoice number header record."; an update failure (also a counter
// already at 99999999) shows "Unable to increment the invoice header
// record." and raises "Unable to increment the invoice number header
// record." + "\r\r" + its text.
bool NextInvoiceNumber(std::string& Invoice, bool& NoInvoiceYet,
                       InvoiceRange& range);

// The next sequence number into `Sequence`; returns true. Failures are
// raised as cv::Abort: "Unable to find the sequence number header record."
// (+ "\r\r" + the read failure's text when the read failed); "Unable to
// interpret the sequence number header record." (after a box with the same
// text); "Unable to increment the sequence number header record." + "\r\r"
// + the update failure's text (after a box with the sentence alone).
bool NextSequenceNumber(std::string& Sequence);

// The supplied invoice number (fourth command-line argument) as the
// billing uses it instead of an allocated one: "%8s". Start-up refuses a
// number that is already in use (startup.h).
std::string SuppliedInvoiceNumber(const std::string& supplied);

}  // namespace cv

#endif  // BILLING_INVOICE_NUMBERS_H
