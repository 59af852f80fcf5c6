// Invoice and sequence numbers on real Fee.cf and TrDesc.cf files in a
// temporary data directory.
#include "invoice_numbers.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "record_test_support.h"
#include "record_text.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/file_structure.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_layouts.h"
#include "suite_store.h"

namespace cv {
namespace {

using platform::MsgAnswer;
using platform::MsgKind;
using ::testing::StartsWith;

// What the other programs keep after the counters; it must survive.
constexpr char kInvoiceTail[] = "kept by the other programs";
// The tail a sequence header keeps after its counter; the tests compare everything from byte 22 on
// with the record as built, so the update must write it back unchanged.
constexpr char kSequenceTail[] = "sequence header kept as it is";

// A Fee.cf invoice header as the layout in invoice_numbers.h describes it: 26 bytes 0x01 at 5-30,
// the counter at 31-38 and a known tail from 39. The counter goes in as given, so tests can store
// left-justified, blank or non-numeric counters.
std::string InvoiceHeader(const std::string& counter) {
  return suite::RecordText(suite::fee::kLength)
      .Bytes(5, std::string(26, '\x01'))
      .Bytes(31, counter)
      .Bytes(39, kInvoiceTail)
      .release();
}

// The TrDesc.cf sequence header: 9 bytes 0x01 at 5-13, the counter at 14-21 and the tail from 22.
std::string SequenceHeader(const std::string& counter) {
  return suite::RecordText(suite::trdesc::kLength)
      .Bytes(5, std::string(9, '\x01'))
      .Bytes(14, counter)
      .Bytes(22, kSequenceTail)
      .release();
}

// An ordinary fee transaction of a matter. Its ClientCode is not blank, so a Fee.cf structure
// positioned on it counts as a scan in progress for NextInvoiceNumber.
std::string FeeRecord(const std::string& client, const std::string& suffix,
                      const std::string& date, const std::string& employee,
                      const std::string& invoice = "") {
  namespace f = suite::fee;
  return suite::RecordText(f::kLength)
      .Text(f::ClientCode, client)
      .Right(f::CaseSuffix, suffix)
      .Text(f::TrType, "F")
      .Text(f::TrDate, date)
      .Text(f::ActEmp, employee)
      .Packed(f::ActHrs, 100)
      .Packed(f::ActAmt, 15000)
      .Packed(f::BilHrs, 100)
      .Packed(f::BilAmt, 15000)
      .Right(f::Invoice, invoice)
      .release();
}

// Each test gets its own temporary data directory, and message boxes that are recorded and
// answered from a queue instead of being shown.
class NumbersTest : public ::testing::Test {
 protected:
  // The failure of taking the next invoice or sequence number ("" when a
  // number was taken).
  static std::string InvoiceFailure(InvoiceRange* range) {
    // NextInvoiceNumber returning false without raising also gives "" here; tests that need the
    // number use Allocate instead.
    std::string invoice;
    bool no_invoice_yet = true;
    try {
      NextInvoiceNumber(invoice, no_invoice_yet, *range);
    } catch (const Abort& e) {
      return e.message();
    }
    return "";
  }
  static std::string SequenceFailure() {
    std::string sequence;
    try {
      NextSequenceNumber(sequence);
    } catch (const Abort& e) {
      return e.message();
    }
    return "";
  }
  // A 20 ms lock retry keeps the tests with locked headers short. Ending the application raises an
  // Abort instead, so the test process goes on and the failure can be checked.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().LockRetryMs = 20;
    RecordSettings().DataDirectory = dir_.path();
    SetApplicationEnd([] { throw Abort("application end"); });
  }
  // Stops the record engine before dir_ and its files go with the fixture, and restores default
  // settings for the next test.
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  std::string DataFile(const char* name) const { return suite::JoinPath(dir_.path(), name); }

  // With an empty list the file is made without any record, and so without a header; the tests of
  // missing headers rely on this.
  void MakeFile(const char* name, const std::vector<std::string>& records) {
    suite::CreateSuiteFile(DataFile(name), *suite::FindSuiteFile(name), true);
    if (!records.empty()) suite::InsertRecords(DataFile(name), records);
  }

  // The files as start-up opens them: TrDesc and Fee with their layouts.
  void OpenFiles() {
    // The layout catalogue is on only while the two files open. With it, Fee.cf's structure has
    // named fields, which FeeScanInProgress checks for "ClientCode" and the scan test reads by
    // index.
    RecordSettings().UseLayoutCatalogue = true;
    OpenStandardFile(kTrDescFile);
    OpenStandardFile(kFeeFile);
    RecordSettings().UseLayoutCatalogue = false;
  }

  // The invoice header is inserted before the fee records; the sequence header is TrDesc.cf's only
  // record.
  void MakeOffice(const std::string& invoice_counter, const std::string& sequence_counter,
                  const std::vector<std::string>& fees = {}) {
    std::vector<std::string> fee_records = {InvoiceHeader(invoice_counter)};
    fee_records.insert(fee_records.end(), fees.begin(), fees.end());
    MakeFile(suite::kFeeFile, fee_records);
    MakeFile(suite::kTrDescFile, {SequenceHeader(sequence_counter)});
    OpenFiles();
  }

  // The header records as stored now (read by key, no lock).
  std::string StoredInvoiceHeader() { return StoredHeader(kFeeFile, InvoiceHeaderKey()); }
  std::string StoredSequenceHeader() {
    return StoredHeader(kTrDescFile, SequenceHeaderKey());
  }
  // The record starts one byte long; ReadByKey fills it with the stored header. at_end is not
  // checked: a missing header fails the EXPECT instead.
  std::string StoredHeader(int file, const std::string& key) {
    TDynCharArr record(1, ' ');
    bool at_end = false;
    EXPECT_TRUE(ReadByKey(file, key, record, at_end, kSearchEqual));
    return record;
  }

  // A successful allocation must both return true and clear the matter's flag.
  std::string Allocate(InvoiceRange& range) {
    std::string invoice;
    bool no_invoice_yet = true;
    EXPECT_TRUE(NextInvoiceNumber(invoice, no_invoice_yet, range));
    EXPECT_FALSE(no_invoice_yet);
    return invoice;
  }

  test::TempDir dir_;
  platform::RecordingMessages messages_;
};

// "123     " is trimmed to 123 and comes back as "     124". 99999998 is the highest counter that
// can still be increased, because a counter at kLastNumber is refused.
TEST_F(NumbersTest, CountersGoUpByOneRightJustified) {
  struct Case {
    std::string stored;
    std::string next;
  };
  const Case cases[] = {
      {"       9", "      10"},
      {"123     ", "     124"},  // left-justified: trimmed before conversion
      {"       0", "       1"},
      {"  4711  ", "    4712"},
      {"99999998", "99999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("counter \"" + c.stored + "\"");
    // Each case rebuilds the office from scratch, so the engine is stopped first to let the files
    // be made and opened again.
    StopRecordEngine();
    MakeOffice(c.stored, c.stored);
    InvoiceRange range;

    EXPECT_EQ(Allocate(range), c.next);
    const std::string invoice = StoredInvoiceHeader();
    // Offsets here are 0-based: 4-29 are the 26 key bytes, 30-37 the counter, and 38 on the tail,
    // which must match the record as it was built.
    EXPECT_EQ(invoice.substr(4, 26), std::string(26, '\x01'));
    EXPECT_EQ(invoice.substr(30, 8), c.next);
    EXPECT_EQ(invoice.substr(38), InvoiceHeader(c.stored).substr(38));

    std::string sequence;
    EXPECT_TRUE(NextSequenceNumber(sequence));
    EXPECT_EQ(sequence, c.next);
    const std::string header = StoredSequenceHeader();
    EXPECT_EQ(header.substr(4, 9), std::string(9, '\x01'));
    EXPECT_EQ(header.substr(13, 8), c.next);
    EXPECT_EQ(header.substr(21), SequenceHeader(c.stored).substr(21));
    EXPECT_TRUE(messages_.boxes().empty());
  }
}

// Sequence numbers have no once-per-matter flag: each call increments the counter again.
TEST_F(NumbersTest, EachCallTakesTheNextSequenceNumber) {
  MakeOffice("       1", "      41");
  std::string sequence;
  for (const char* expected : {"      42", "      43", "      44"}) {
    EXPECT_TRUE(NextSequenceNumber(sequence));
    EXPECT_EQ(sequence, expected);
  }
}

// The flag keeps a matter to one invoice number however many of its transactions are billed.
TEST_F(NumbersTest, OneInvoiceNumberPerMatter) {
  MakeOffice("     100", "       1");
  InvoiceRange range;
  std::string invoice;
  bool no_invoice_yet = true;
  ASSERT_TRUE(NextInvoiceNumber(invoice, no_invoice_yet, range));
  EXPECT_EQ(invoice, "     101");

  // The second billed transaction of the matter reuses the number.
  EXPECT_FALSE(NextInvoiceNumber(invoice, no_invoice_yet, range));
  EXPECT_EQ(invoice, "     101");
  // Still 101 in the file, so the second call neither read nor wrote the header.
  EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "     101");
}

// After the first number LastInvoice stays "" because 999 is not greater than itself. Equal-width
// right-justified texts compare like numbers: "    1000" > "     999" since a blank sorts before a
// digit.
TEST_F(NumbersTest, FirstAndLastInvoiceOfTheRun) {
  MakeOffice("     998", "       1");
  InvoiceRange range;
  EXPECT_EQ(Allocate(range), "     999");
  EXPECT_EQ(range.FirstInvoice, "     999");
  EXPECT_EQ(range.LastInvoice, "");
  EXPECT_EQ(Allocate(range), "    1000");
  EXPECT_EQ(Allocate(range), "    1001");
  EXPECT_EQ(range.FirstInvoice, "     999");
  EXPECT_EQ(range.LastInvoice, "    1001");
}

// Inside the transaction both header updates are undone by the rollback; the run's InvoiceRange is
// plain memory and keeps "      10".
TEST_F(NumbersTest, RolledBackAllocationGivesTheNumbersBack) {
  MakeOffice("       9", "      20");
  InvoiceRange range;

  BeginMultiLockTransaction(true);
  EXPECT_EQ(Allocate(range), "      10");
  std::string sequence;
  EXPECT_TRUE(NextSequenceNumber(sequence));
  EXPECT_EQ(sequence, "      21");
  RollbackTransaction();

  EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "       9");
  EXPECT_EQ(StoredSequenceHeader().substr(13, 8), "      20");
  EXPECT_EQ(range.FirstInvoice, "      10") << "the run's copy is not rolled back";

  BeginMultiLockTransaction(true);
  EXPECT_EQ(Allocate(range), "      10");
  EXPECT_TRUE(NextSequenceNumber(sequence));
  EXPECT_EQ(sequence, "      21");
  CommitTransaction();
  EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "      10");
  EXPECT_EQ(StoredSequenceHeader().substr(13, 8), "      21");
}

// The greater-or-equal read on the matter's key finds its first fee record, and ReadNext moves to
// the second, CD's. The allocation must leave the structure on that record, with the same buffer
// and fields, so that the next ReadNext reaches EF.
TEST_F(NumbersTest, ScanOfFeeFileGoesOnWhereItWas) {
  MakeOffice("      50", "       1",
             {FeeRecord("BELL", "1", "470102", "AB"), FeeRecord("BELL", "1", "470103", "CD"),
              FeeRecord("BELL", "1", "470104", "EF")});
  TCVFileStructure* fee = FileStructure(kFeeFile);
  ASSERT_NE(fee, nullptr);
  const std::string matter = suite::LeftJustify("BELL", 7) + suite::RightJustify("1", 7);
  ASSERT_TRUE(fee->ReadKey(matter + "F      ", kSearchGreaterOrEqual));
  fee->ReadNext();
  ASSERT_EQ(fee->FieldByIndex(6)->RawValue(), "CD  ");
  const std::string before = fee->Buffer();

  InvoiceRange range;
  EXPECT_EQ(Allocate(range), "      51");

  EXPECT_EQ(fee->Buffer(), before);
  EXPECT_EQ(fee->FieldByIndex(6)->RawValue(), "CD  ");
  EXPECT_EQ(fee->FieldByIndex(4)->RawValue(), "470103");
  fee->ReadNext();
  EXPECT_FALSE(fee->AtEnd());
  EXPECT_EQ(fee->FieldByIndex(6)->RawValue(), "EF  ") << "the scan goes on after CD";
}

// Fee.cf holds a fee record but no header. The call still clears the flag, leaves the invoice
// untouched and shows exactly one error box.
TEST_F(NumbersTest, MissingInvoiceHeaderShowsABoxAndGivesNoNumber) {
  MakeFile(suite::kFeeFile, {FeeRecord("BELL", "1", "470102", "AB")});
  MakeFile(suite::kTrDescFile, {});
  OpenFiles();
  InvoiceRange range;
  std::string invoice = "unset";
  bool no_invoice_yet = true;
  EXPECT_FALSE(NextInvoiceNumber(invoice, no_invoice_yet, range));
  EXPECT_FALSE(no_invoice_yet);
  EXPECT_EQ(invoice, "unset");
  ASSERT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(messages_.boxes()[0].kind, MsgKind::Error);
  EXPECT_EQ(messages_.LastText(), "Unable to find or read the invoice number header record.");
  EXPECT_EQ(range.FirstInvoice, "");
}

// Unlike the invoice header, a missing sequence header raises and shows no box.
TEST_F(NumbersTest, MissingSequenceHeaderFails) {
  MakeFile(suite::kFeeFile, {});
  MakeFile(suite::kTrDescFile, {});
  OpenFiles();
  EXPECT_EQ(SequenceFailure(), "Unable to find the sequence number header record.");
  EXPECT_TRUE(messages_.boxes().empty());
}

// Each counter fails ParseCounter differently: a letter among digits; blanks that trim to nothing;
// a second sign, which is not a digit; a sign with no digits after it.
TEST_F(NumbersTest, CounterThatIsNoNumber) {
  for (const std::string counter : {"12A45   ", "        ", "--3     ", "   +    "}) {
    SCOPED_TRACE("counter \"" + counter + "\"");
    StopRecordEngine();
    MakeOffice(counter, counter);
    messages_.Clear();
    InvoiceRange range;
    EXPECT_EQ(InvoiceFailure(&range), "Unable to interpret the invoice number header record.");
    EXPECT_EQ(SequenceFailure(), "Unable to interpret the sequence number header record.");
    // The invoice box text differs from the raised text, while the sequence box repeats the raised
    // text.
    ASSERT_EQ(messages_.boxes().size(), 2u);
    EXPECT_EQ(messages_.boxes()[0].text, "Unable to interpret the invoice header record.");
    EXPECT_EQ(messages_.boxes()[1].text,
              "Unable to interpret the sequence number header record.");
    EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), counter);
    EXPECT_EQ(range.FirstInvoice, "");
  }
}

// Both counters are refused before any write, so the stored header still holds 99999999.
TEST_F(NumbersTest, CounterAtItsLastNumberIsNotIncremented) {
  MakeOffice("99999999", "99999999");
  InvoiceRange range;
  EXPECT_EQ(InvoiceFailure(&range),
            "Unable to increment the invoice number header record.\r\r"
            "The invoice numbers have reached 99999999.");
  EXPECT_EQ(SequenceFailure(),
            "Unable to increment the sequence number header record.\r\r"
            "The sequence numbers have reached 99999999.");
  ASSERT_EQ(messages_.boxes().size(), 2u);
  EXPECT_EQ(messages_.boxes()[0].text, "Unable to increment the invoice header record.");
  EXPECT_EQ(messages_.boxes()[1].text, "Unable to increment the sequence number header record.");
  EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "99999999");
  EXPECT_EQ(range.FirstInvoice, "");
}

// With both files closed the key reads fail inside the record layer. The raised text starts with
// the caller's sentence and "\r\r", and is followed by the read failure's own text. ReadHeader
// shows no box for a failed read.
TEST_F(NumbersTest, ReadFailureIsRaisedWithItsText) {
  MakeOffice("       1", "       1");
  CloseRecordFile(kTrDescFile);
  CloseRecordFile(kFeeFile);
  std::string sequence;
  try {
    NextSequenceNumber(sequence);
    FAIL() << "no failure";
  } catch (const Abort& e) {
    EXPECT_EQ(e.message().rfind("Unable to find the sequence number header record.\r\r", 0), 0u)
        << e.message();
    EXPECT_GT(e.message().size(), std::string("Unable to find the sequence number header record.\r\r").size());
  }
  InvoiceRange range;
  std::string invoice;
  bool no_invoice_yet = true;
  try {
    NextInvoiceNumber(invoice, no_invoice_yet, range);
    FAIL() << "no failure";
  } catch (const Abort& e) {
    EXPECT_EQ(e.message().rfind("Unable to find the invoice number header record.\r\r", 0), 0u)
        << e.message();
  }
  EXPECT_TRUE(messages_.boxes().empty());
}

// Another process locks both headers outside any transaction. The queued answers go to the boxes
// in the order they appear: No declines waiting for the invoice header, Ok closes its error box,
// and No declines waiting for the sequence header. Both settings of AbortOnLockRefusal must end in
// the same "A record lock was encountered." failure, with nothing written.
TEST_F(NumbersTest, HeaderLockedByAnotherProgramAndTheUserStopsWaiting) {
  // Whether the record layer raises the refusal itself or leaves it to the
  // caller, nothing is written and no number is handed out.
  for (bool abort_on_refusal : {true, false}) {
    SCOPED_TRACE(abort_on_refusal ? "the layer raises" : "the layer returns");
    StopRecordEngine();
    MakeOffice("       9", "      20");
    RecordSettings().AbortOnLockRefusal = abort_on_refusal;
    test::CvrecProcess other;
    ASSERT_THAT(other.Send("open 1 " + DataFile(suite::kFeeFile)), StartsWith("status=0"));
    ASSERT_THAT(other.Send("open 2 " + DataFile(suite::kTrDescFile)), StartsWith("status=0"));
    std::string fee_key, sequence_key;
    for (int i = 0; i < 21; ++i) fee_key += "\\x01";
    for (int i = 0; i < 9; ++i) sequence_key += "\\x01";
    ASSERT_THAT(other.Send("getequal 1 key=1 lock=single \"" + fee_key + "\""),
                StartsWith("status=0"));
    ASSERT_THAT(other.Send("getequal 2 key=1 lock=single \"" + sequence_key + "\""),
                StartsWith("status=0"));
    messages_.Clear();
    messages_.QueueAnswer(MsgAnswer::No);
    messages_.QueueAnswer(MsgAnswer::Ok);
    messages_.QueueAnswer(MsgAnswer::No);

    InvoiceRange range;
    EXPECT_EQ(InvoiceFailure(&range),
              "Unable to increment the invoice number header record.\r\r"
              "A record lock was encountered.");
    EXPECT_EQ(SequenceFailure(),
              "Unable to increment the sequence number header record.\r\r"
              "A record lock was encountered.");
    ASSERT_EQ(messages_.boxes().size(), 4u);
    EXPECT_EQ(messages_.boxes()[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(messages_.boxes()[1].kind, MsgKind::Error);
    EXPECT_EQ(messages_.boxes()[1].text, "Unable to increment the invoice header record.");
    EXPECT_EQ(messages_.boxes()[3].text,
              "Unable to increment the sequence number header record.");
    EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "       9");
    EXPECT_EQ(StoredSequenceHeader().substr(13, 8), "      20");
  }
}

// Inside a matter's transaction the held header is met at the read, so it is raised with
// kDeadlockStatus before any box. Each pass rolls its transaction back, as a billing run would
// before billing the matter again.
TEST_F(NumbersTest, HeaderHeldByAnotherRunsTransactionIsNoMissingHeader) {
  // Another billing run has drawn numbers in a matter's transaction it has
  // not ended: this run's matter transaction meets the headers locked. It
  // is told so with the deadlock status and no box, so that it rolls its
  // matter back and bills it again; nothing is written meanwhile.
  MakeOffice("       9", "      20");
  test::CvrecProcess other;
  ASSERT_THAT(other.Send("open 1 " + DataFile(suite::kFeeFile)), StartsWith("status=0"));
  ASSERT_THAT(other.Send("open 2 " + DataFile(suite::kTrDescFile)), StartsWith("status=0"));
  std::string fee_key, sequence_key;
  for (int i = 0; i < 21; ++i) fee_key += "\\x01";
  for (int i = 0; i < 9; ++i) sequence_key += "\\x01";
  ASSERT_THAT(other.Send("getequal 1 key=1 lock=single \"" + fee_key + "\""), StartsWith("status=0"));
  ASSERT_THAT(other.Send("getequal 2 key=1 lock=single \"" + sequence_key + "\""), StartsWith("status=0"));
  messages_.Clear();

  for (bool invoice : {true, false}) {
    SCOPED_TRACE(invoice ? "invoice header" : "sequence header");
    BeginMultiLockTransaction(true);
    std::string number;
    bool no_invoice_yet = true;
    InvoiceRange range;
    try {
      if (invoice) {
        NextInvoiceNumber(number, no_invoice_yet, range);
      } else {
        NextSequenceNumber(number);
      }
      ADD_FAILURE() << "a number was drawn from a held header: " << number;
    } catch (const Abort& e) {
      EXPECT_EQ(e.status(), kDeadlockStatus) << e.message();
    }
    RollbackTransaction();
  }
  EXPECT_TRUE(messages_.boxes().empty());
  EXPECT_EQ(StoredInvoiceHeader().substr(30, 8), "       9");
  EXPECT_EQ(StoredSequenceHeader().substr(13, 8), "      20");
}

// A supplied number of eight characters is already full width and is returned as it is.
TEST_F(NumbersTest, SuppliedInvoiceNumberIsRightJustified) {
  EXPECT_EQ(SuppliedInvoiceNumber("500"), "     500");
  EXPECT_EQ(SuppliedInvoiceNumber("12345678"), "12345678");
  EXPECT_EQ(NumberText(7), "       7");
}

}  // namespace
}  // namespace cv
