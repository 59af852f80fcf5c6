#include "startup.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "demo_office_for_test.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {
namespace {

TEST(RunIdTest, TheIdentifierNamesTheDateTheParameterFileAndTheStation) {
  struct Case {
    std::string run_id;
    std::string bill_date, param_file, station;
  } cases[] = {
      {RunIdFromDialog(""), "281231", "/data/RDQUIL97.00;RD", "97"},
      {RunIdFromDialog("/data/RDQUIL42.00"), "281231", "/data/RDQUIL42.00;RD", "42"},
      {"281231AB\x84" "CD097", "281231", "/data/AB CD097.00;RD", "97"},
      {"440630RDQUIL97", "440630", "/data/RDQUIL97.00;RD", "97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_id);
    RunContext run;
    run.DataDir = "/data";
    SetRunId(run, c.run_id);
    EXPECT_EQ(run.BillDate, c.bill_date);
    EXPECT_EQ(run.ParamFile, c.param_file);
    EXPECT_EQ(run.StationId, c.station);
    EXPECT_EQ(run.RunDateText, run.BillDateText);
  }
  EXPECT_EQ(RunIdFromDialog(""), "281231RDQUIL97");
}

TEST(RunIdTest, ABillingDateThatIsNoDateEndsStartUp) {
  for (const char* run_id : {"44X630RDQUIL97", "441340RDQUIL97", "44"}) {
    SCOPED_TRACE(run_id);
    RunContext run;
    platform::RecordingMessages boxes;
    platform::MessageService* previous = platform::SetMessages(&boxes);
    try {
      SetRunId(run, run_id);
      ADD_FAILURE() << "no failure";
    } catch (const Abort& failure) {
      std::string text = failure.what();
      EXPECT_NE(text.find("is not a date: nothing is billed."), std::string::npos) << text;
      EXPECT_EQ(text.find("will be used"), std::string::npos) << text;
    }
    platform::SetMessages(previous);
    EXPECT_TRUE(boxes.boxes().empty()) << "the failure carries the message; start-up shows it";
  }
}

TEST(StartupTest, DateFormatFollowsTheSystemOptions) {
  struct Case {
    char DateFmt;
    std::string format;
    char separator;
    std::string adjusted;
  } cases[] = {
      {'M', "d.M.yyyy", '.', "MM.dd.yy"},  {'D', "M/d/yyyy", '/', "dd/MM/yy"},
      {'M', "yyyy-MM-dd", '-', "yyyy-MM-dd"}, {'M', "M/d/yyyy", '/', "M/d/yyyy"},
      {' ', "dd/MM/yyyy", '/', "dd/MM/yyyy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustDateFormat(c.DateFmt, c.format, c.separator), c.adjusted) << c.DateFmt << " " << c.format;
  }
}

TEST(StartupTest, SystemOptions) {
  std::string record(64, ' ');
  record.replace(4, 6, "FDIXSR");
  record[10] = 'Y';
  record[11] = 'N';
  record[12] = '?';
  record[22] = 'M';
  for (char log : {'y', 'n', 'Y', ' '}) {
    record[32] = log;
    RunContext run;
    TakeSystemOptions(run, record);
    EXPECT_EQ(run.PayOrder, "FDIXSR");
    EXPECT_EQ(run.PayOld, 1);
    EXPECT_EQ(run.MatchAmt, 0);
    EXPECT_EQ(run.CatXInv, -1);
    EXPECT_EQ(run.DateFmt, 'M');
    EXPECT_EQ(run.LogEnabled, log == 'y' || log == 'n') << log;
  }
}

// A demo office made by the suite tool, opened as start-up opens it.
class StartupOfficeTest : public test::DemoOfficeTest<StartupOfficeTest> {
 protected:
  void SetUp() override {
    settings_.WriteValue("\\Software\\Halvard\\Corvanta\\Host", "AutoRetainers", "Y");
    RecordSettings().DataDirectory = office_->path() + "/data";
    RecordSettings().RaiseOnOpenFailure = true;
    platform::SetMessages(&boxes_);
  }
  void TearDown() override {
    StopRecordEngine();
    platform::SetMessages(nullptr);
    RecordSettings() = RecordFileSettings();
  }

  RunContext Context() {
    RunContext run;
    run.DataDir = office_->path() + "/data";
    return run;
  }

  platform::MemorySettingsStore settings_;
  platform::ScopedSettings use_settings_{&settings_};
  platform::RecordingMessages boxes_;
  platform::ScopedLocale locale_;
};


TEST_F(StartupOfficeTest, OpensTheRunsFilesAndReadsTheSystemOptions) {
  RunContext run = Context();
  CommandLine args;
  args.arg[0] = "440630RDQUIL97";
  std::vector<std::string> steps;
  StartupHooks hooks;
  hooks.open_ledger_files = [&](RunContext&) { steps.push_back("ledger"); };
  hooks.read_run_parameters = [&](RunContext& r) { steps.push_back("parameters " + r.ParamFile); };
  RunStartup(run, args, hooks);
  EXPECT_TRUE(run.RunPending);
  EXPECT_TRUE(run.AutoRetainers);
  EXPECT_EQ(steps, (std::vector<std::string>{"ledger", "parameters " + run.DataDir + "/RDQUIL97.00;RD"}));
  for (int file : {kEmployeeFile, kBillFile, kTrDescFile, kFeeFile, kCaseFile, kSysopFile, kTscFile})
    EXPECT_TRUE(IsFileOpen(file)) << file;
  EXPECT_EQ(GetKeyNumber(kBillFile), 1);
  EXPECT_EQ(run.PayOrder.size(), 6u);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(StartupOfficeTest, ASuppliedInvoiceNumberInUseEndsStartUp) {
  RunContext run = Context();
  CommandLine args;
  args.arg[0] = "440630RDQUIL97";
  RunStartup(run, args, StartupHooks());
  // An invoice number the office's billings carry.
  TDynCharArr bill(static_cast<size_t>(GetRecordLength(kBillFile)), '\0');
  bool at_end = false;
  SetKeyNumber(kBillFile, 3);
  ReadFirst(kBillFile, bill, at_end);
  while (!at_end && bill.compare(70, 8, std::string(8, ' ')) == 0) ReadNext(kBillFile, bill, at_end);
  ASSERT_FALSE(at_end);
  SetKeyNumber(kBillFile, 1);
  std::string used = bill.substr(70, 8);
  std::string trimmed = used.substr(used.find_first_not_of(' '));
  EXPECT_TRUE(InvoiceNumberInUse(trimmed));
  EXPECT_FALSE(InvoiceNumberInUse("99999998"));
  EXPECT_EQ(GetKeyNumber(kBillFile), 1);
  EXPECT_EQ(GetKeyNumber(kFeeFile), 1);
  StopRecordEngine();

  RunContext again = Context();
  args.arg[3] = trimmed;
  bool leger_opened = false;
  StartupHooks hooks;
  hooks.open_ledger_files = [&](RunContext&) { leger_opened = true; };
  try {
    RunStartup(again, args, hooks);
    ADD_FAILURE() << "no failure";
  } catch (const Abort& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "The invoice number you have supplied (" + trimmed +
                  ") is already assigned to one or more transactions.\r\rThe Billing Generator will be "
                  "terminated to prevent data corruption.");
  }
  EXPECT_FALSE(again.RunPending);
  EXPECT_FALSE(leger_opened) << "the steps after the check do not run";
}

}  // namespace
}  // namespace cv
