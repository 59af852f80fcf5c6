// `cvsuite audit` on the demo office as made and on copies damaged in one
// record each, through the record layer.
#include "audit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "demo_office.h"
#include "records/field_info.h"
#include "records/file_structure.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_init.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

namespace fs = std::filesystem;

// An amount of a record, read through the record layer's descriptors.
int64_t Amount(const std::string& record, Field f) {
  // A one-field structure, placed at the field's position and size with its decimals, decodes the
  // packed amount through the record layer.
  TCVFileStructure s;
  TFieldInfo* field = s.AddPacDecField("amount", 0, kDisplayNumber, f.decimals, f.position, f.size);
  s.SetBuffer(record);
  s.UnpackFields();
  return field->GetAsScaled();
}

void SetAmount(std::string& record, Field f, int64_t cents) {
  // Overwrites the f.size bytes at the field's 1-based position.
  record.replace(f.position - 1, f.size, EncodePackedDecimal(cents, f.size));
}

void SetText(std::string& record, Field f, const std::string& text) {
  // The text is right-justified to the field width, so the record keeps its length.
  record.replace(f.position - 1, f.size, RightJustify(text, f.size));
}

// Rewrites the first record of `path` that `pick` selects with `change`.
// False when no record was selected.
bool ChangeRecord(const std::string& path, const std::function<bool(const std::string&)>& pick,
                  const std::function<void(std::string&)>& change) {
  // Records are visited in key 0 order, and only the first record that pick accepts is changed.
  OpenRecordFile(kWorkFile, path, kOpenNormal);
  SetKeyNumber(kWorkFile, 0);
  const size_t length = static_cast<size_t>(GetRecordLength(kWorkFile));
  TDynCharArr buffer(length, ' ');
  bool at_end = false;
  bool changed = false;
  for (ReadFirst(kWorkFile, buffer, at_end); !at_end; ReadNext(kWorkFile, buffer, at_end)) {
    // The change works on a copy; buffer still holds the record as read when both are passed to
    // UpdateRecord.
    std::string record = buffer.substr(0, length);
    if (!pick(record)) continue;
    change(record);
    changed = UpdateRecord(kWorkFile, record.substr(4), buffer);
    break;
  }
  // The file is closed in every case. changed stays false when no record matched or UpdateRecord
  // returned false.
  CloseRecordFile(kWorkFile);
  return changed;
}

struct AuditRun {
  int status = -1;
  std::set<std::string> checks;  // checks named by the violation lines
  std::string output;
};

// Runs the built cvsuite binary through the shell, with both output streams sent to dir.out, then
// collects the check names from the lines.
AuditRun Audit(const std::string& dir, const std::string& args = "") {
  const std::string out = dir + ".out";
  const std::string command = std::string(CVSUITE_PROGRAM) + " audit " + dir + " " + args +
                              " > " + out + " 2>&1";
  AuditRun run;
  const int raw = std::system(command.c_str());
  // A run ended by a signal gives -1, which matches none of the expected statuses 0, 1 or 2.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    // A line counts as a violation when it holds ": " and does not begin with the directory path;
    // the text before the first ": " is taken as the check name.
    if (colon != std::string::npos && line.compare(0, dir.size(), dir) != 0) {
      run.checks.insert(line.substr(0, colon));
    }
  }
  return run;
}

// The small demo office of seed 1, made once; each test audits it or a copy.
class CvsuiteAuditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The root is named by process id so concurrent test processes do not collide. Anything left
    // by an earlier run with the same id is removed first. root_ is deleted in TearDownTestSuite.
    root_ = new fs::path(fs::temp_directory_path() /
                         ("cvsuite_audit_" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    InitOptions init;
    init.data_dir = (*root_ / "office").string();
    init.program_dir = (*root_ / "bin").string();
    MakeDataDirectory(init, BuildDemoOffice(DemoOptions{}));
    // The store is stopped after building here, and elsewhere after each read or change, before
    // another step reads the files.
    StopStore();
  }
  static void TearDownTestSuite() {
    StopStore();
    fs::remove_all(*root_);
    delete root_;
  }
  void TearDown() override { StopStore(); }

  static std::string Office() { return (*root_ / "office").string(); }
  static std::string Copy(const std::string& name) {
    const fs::path copy = *root_ / name;
    // Each case gets its own copy named after it, so damage never reaches the office or another
    // case.
    fs::copy(Office(), copy, fs::copy_options::recursive);
    return copy.string();
  }

  static fs::path* root_;
};

fs::path* CvsuiteAuditTest::root_ = nullptr;

TEST_F(CvsuiteAuditTest, TheDemoOfficePassesAsMade) {
  // 2024-06-30 passes every demo billing, while the last damage case uses 2024-06-29 to make one
  // fail.
  const AuditRun run = Audit(Office(), "--bill-date 2024-06-30");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.checks.empty()) << run.output;
}

TEST_F(CvsuiteAuditTest, ACommandLineThatCannotBeUsedExits2) {
  // A bad date and an unknown option both exit 2, which tells usage errors apart from exit 1 for
  // violations.
  EXPECT_EQ(Audit(Office(), "--bill-date 2024-13-01").status, 2);
  EXPECT_EQ(Audit(Office(), "--no-such-option").status, 2);
}

// Each copy has one record changed and names the checks that it breaks.
TEST_F(CvsuiteAuditTest, EachDamageIsFoundAndNamed) {
  auto matter = [](const char* client, char type) {
    // Matches 15 bytes from offset 4: the client code padded to 7, suffix "1" right-justified to
    // 7, then the type byte.
    const std::string key = LeftJustify(client, 7) + RightJustify("1", 7) + type;
    return [key](const std::string& r) { return r.compare(4, 15, key) == 0; };
  };
  auto applied = [](const char* client, char type) {
    const std::string key = LeftJustify(client, 7) + RightJustify("1", 7) + type;
    return [key](const std::string& r) {
      // Also requires a non-blank invoice, so an applied record is picked rather than an unapplied
      // one.
      return r.compare(4, 15, key) == 0 && FieldText(r, bill::Invoice) != std::string(8, ' ');
    };
  };
  // Invoices the office's fee and cost transactions carry.
  std::set<std::string> marked;
  for (const std::string& r : ReadRecords(JoinPath(Office(), kFeeFile))) {
    marked.insert(FieldText(r, fee::Invoice));
  }
  // With the all-blank invoice removed, marked holds only invoices that fee transactions carry.
  marked.erase(std::string(8, ' '));
  StopStore();
  // The invoice of the first BENS001 record in Bill.cf, written onto BERG001's billing to create a
  // duplicate.
  const std::string benson_invoice = [] {
    for (const std::string& r : ReadRecords(JoinPath(Office(), kBillFile))) {
      if (r.compare(4, 7, "BENS001") == 0) return FieldText(r, bill::Invoice);
    }
    return std::string();
  }();
  StopStore();

  // Each case gives a file, a picker for the first record to damage, the change, extra audit
  // arguments and the exact set of checks expected. An empty set expects exit 0, and a case with
  // no picker only changes the arguments.
  struct Case {
    const char* name;
    const char* file;
    std::function<bool(const std::string&)> pick;
    std::function<void(std::string&)> change;
    const char* args;
    std::set<std::string> checks;
  } cases[] = {
      {"fee-marked-with-unknown-invoice", kFeeFile,
       [](const std::string& r) { return r[4] != '\x01' && FieldText(r, fee::Invoice)[7] == ' '; },
       [](std::string& r) { SetText(r, fee::Invoice, "99999"); }, "",
       {kCheckFeeInvoice}},
      {"billing-fee-one-cent-off", kBillFile,
       [&](const std::string& r) { return r[18] == 'B' && marked.count(FieldText(r, bill::Invoice)); },
       [](std::string& r) { SetAmount(r, bill::Fee, Amount(r, bill::Fee) + 1); }, "",
       {kCheckBillingAmounts}},
      {"billing-fee-one-cent-off-ager-mode", kBillFile,
       [&](const std::string& r) { return r[18] == 'B' && marked.count(FieldText(r, bill::Invoice)); },
       [](std::string& r) { SetAmount(r, bill::Fee, Amount(r, bill::Fee) + 1); }, "--skip-amounts",
       {}},
      {"two-billings-one-invoice", kBillFile, matter("BERG001", 'B'),
       [&](std::string& r) { SetText(r, bill::Invoice, benson_invoice); }, "",
       {kCheckDuplicateInvoice}},
      {"invoice-header-below-highest-invoice", kFeeFile,
       [](const std::string& r) { return r[4] == '\x01'; },
       [](std::string& r) { r.replace(30, 8, RightJustify("1001", 8)); }, "",
       {kCheckInvoiceHeader}},
      {"sequence-header-missing", kTrDescFile,
       [](const std::string& r) { return r[4] == '\x01'; },
       [](std::string& r) { r[4] = '0'; }, "",
       {kCheckSequenceHeader}},
      // Bradley's first billing was paid by 300.00 and 200.00; the first
      // payment turned positive also leaves the billing open.
      {"application-with-positive-amount", kBillFile, applied("BRAD001", 'P'),
       [](std::string& r) { SetAmount(r, bill::Fee, -Amount(r, bill::Fee)); }, "",
       {kCheckApplicationSign, kCheckPaidBillingOpen}},
      {"paid-billing-with-open-direct-cost", kBillFile, matter("CROS001", 'B'),
       [](std::string& r) { SetAmount(r, bill::DirCst, 1); }, "",
       {kCheckPaidBillingOpen}},
      {"unapplied-payment-positive", kBillFile, matter("AALT001", 'P'),
       [](std::string& r) { SetAmount(r, bill::Ret, -Amount(r, bill::Ret)); }, "",
       {kCheckUnappliedCredit}},
      {"billing-after-the-billing-date", "", nullptr, nullptr, "--bill-date 2024-06-29",
       {kCheckBillingDate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Copy(c.name);
    if (c.pick) {
      // Fails the case when no record matched, so a changed demo office cannot leave a case
      // testing nothing.
      ASSERT_TRUE(ChangeRecord(JoinPath(dir, c.file), c.pick, c.change));
      StopStore();
    }
    const AuditRun run = Audit(dir, c.args);
    // Any violation gives exit 1, and none gives 0.
    EXPECT_EQ(run.status, c.checks.empty() ? 0 : 1) << run.output;
    // The sets must be equal: each damage must trip exactly the listed checks, no more and no
    // fewer.
    EXPECT_EQ(run.checks, c.checks) << run.output;
  }
}

}  // namespace
}  // namespace cv::suite
