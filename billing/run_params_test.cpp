// Run parameters read from real run-parameter files in a temporary data
// directory.
#include "run_params.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/message_service.h"
#include "record_test_support.h"
#include "record_text.h"
#include "records/abort.h"
#include "records/date_time.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_layouts.h"
#include "suite_store.h"
#include "tools/cvsuite/run_params.h"

namespace cv {
namespace {

// The status window as a list of what was done to its labels.
class RecordingView : public RunParametersView {
 public:
  void SetLabelText(StatusLabel label, const std::string& text) override {
    texts[label] = text;
  }
  void SetLabelEnabled(StatusLabel label, bool on) override { enabled[label] = on; }
  void RepaintLabel(StatusLabel label) override { repaints.push_back(label); }

  std::string Text(StatusLabel label) const {
    auto it = texts.find(label);
    return it == texts.end() ? "<unset>" : it->second;
  }
  // The type labels enabled, as the letters of TypesToBill.
  std::string EnabledTypes() const {
    static const std::pair<StatusLabel, char> kLabels[] = {
        {StatusLabel::LabelFees, 'f'},          {StatusLabel::LabelDirectCosts, 'd'},
        {StatusLabel::LabelIndirectCosts, 'i'}, {StatusLabel::LabelFinanceCharge, '%'},
        {StatusLabel::LabelRetainer, 'r'}};
    std::string letters;
    for (const auto& [label, letter] : kLabels) {
      auto it = enabled.find(label);
      if (it != enabled.end() && it->second) letters += letter;
    }
    return letters;
  }

  std::map<StatusLabel, std::string> texts;
  std::map<StatusLabel, bool> enabled;
  std::vector<StatusLabel> repaints;
};

// ---------------------------------------------------------------------------
// The rules one field at a time.

TEST(TypesToBillTest, DigitsSelectTypesInDigitOrder) {
  struct Case {
    const char* status_codes;
    const char* types;
    const char* text;
    bool ager;
  };
  const Case cases[] = {
      {"      ", "fdi%r", "fees, direct costs, indirect costs, finance charges, retainers", false},
      {"0     ", "fdi%r", "fees, direct costs, indirect costs, finance charges, retainers", false},
      {"  0   ", "fdi%r", "fees, direct costs, indirect costs, finance charges, retainers", false},
      {"31    ", "fi", "fees, indirect costs", false},
      {"135   ", "fir", "fees, indirect costs, retainers", false},
      {"5     ", "r", "retainers", false},
      {"1 1 9 ", "f", "fees", false},
      {"AGER  ", "fdi%r", "", true},
      {"1AGER ", "fdi%r", "", true},
      {"79    ", "", "", false},
      {"00    ", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("StatusCodes \"") + c.status_codes + "\"");
    RunParameters params;
    RecordingView view;
    ApplyTypesToBill(c.status_codes, params, view);
    EXPECT_EQ(params.TypesToBill, c.types);
    EXPECT_EQ(params.TypesText, c.text);
    EXPECT_EQ(params.AgerMode, c.ager);
    EXPECT_EQ(view.EnabledTypes(), c.types);
    EXPECT_EQ(view.enabled.size(), 5u) << "every type label is set";
  }
}

TEST(BillCycleCodesTest, LeadingDashTurnsInclusionIntoExclusion) {
  struct Case {
    const char* bcc;
    const char* list;
    bool exclude;
  };
  const Case cases[] = {
      {"-AB         ", "AB", true},
      {"- AB        ", " AB", true},
      {"A-B         ", "A-B", false},
      {"  -Q        ", "Q", true},
      {"MQ          ", "MQ", false},
      {"-           ", "", true},
      {"            ", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("BCC \"") + c.bcc + "\"");
    RunParameters params;
    ApplyBillCycleCodes(c.bcc, params);
    EXPECT_EQ(params.BccList, c.list);
    EXPECT_EQ(params.BccExclude, c.exclude);
  }
}

TEST(GroupingCodeTest, FirstTwoCharactersOfStartBillDate) {
  struct Case {
    const char* start_bill_date;
    const char* filter;
    bool on;
    bool prefix_match;
    char prefix;
  };
  const Case cases[] = {
      {"K*    ", "K*", true, true, 'K'},
      {"  0101", "  ", false, false, ' '},
      {"KL0101", "KL", true, false, ' '},
      {"K     ", "K ", true, false, ' '},
      {"*K    ", "*K", true, false, ' '},
      {"      ", "  ", false, false, ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("StartBillDate \"") + c.start_bill_date + "\"");
    RunParameters params;
    ApplyGroupingCode(c.start_bill_date, params);
    EXPECT_EQ(params.GroupCodeFilter, c.filter);
    EXPECT_EQ(params.GroupFilterOn, c.on);
    EXPECT_EQ(params.GroupPrefixMatch, c.prefix_match);
    if (c.prefix_match) {
      EXPECT_EQ(params.GroupPrefix, c.prefix);
    }
  }
}

TEST(PageLengthTest, WholeNumberWithBlanksAround) {
  struct Case {
    const char* text;
    int lines;  // 0: refused
  };
  const Case cases[] = {
      {" 60", 60}, {"60 ", 60}, {"  1", 1}, {"999", 999}, {"+66", 66},
      {"   ", 0},  {"abc", 0},  {"6 0", 0}, {"  0", 0},   {"-60", 0},
      {"6x ", 0},  {" + ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("PageLength \"") + c.text + "\"");
    if (c.lines) {
      EXPECT_EQ(ParsePageLength(c.text), c.lines);
    } else {
      EXPECT_THROW(ParsePageLength(c.text), ConvertError);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole run-parameter files.

// An attorney name: the first name trimmed, then the last name as stored
// (20 characters, trailing blanks kept).
const std::string kAnnBrennan = "Ann Brennan" + std::string(13, ' ');

constexpr char kRunId[] = "470515RDQUIL97";
constexpr char kBaseName[] = "RDQUIL97";

class ReadRunParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().LockRetryMs = 20;
    RecordSettings().DataDirectory = dir_.path();
    SetApplicationEnd([] { throw Abort("application end"); });
    MakeEmployees();
    OpenStandardFile(kEmployeeFile);
  }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  std::string DataFile(const std::string& name) const {
    return suite::JoinPath(dir_.path(), name);
  }
  std::string ParamPath() const { return DataFile(std::string(kBaseName) + ".00"); }
  std::string ParamFile() const { return ParamPath() + ";RD"; }
  bool ParamFileExists() const { return platform::Files().Exists(ParamPath()); }

  // A report-file range run as the suite's callers write it.
  static suite::RunParameters Typical() {
    suite::RunParameters p;
    p.bill_date = suite::Day::FromYmd(2027, 5, 15);
    p.name = kBaseName;
    p.range_start = "ACME   " + std::string("      1");
    p.range_end = "ZED    ZZZZZZZ";
    p.tran_from = suite::Day::FromYmd(2027, 1, 1);
    p.tran_to = suite::Day::FromYmd(2027, 4, 30);
    p.bill_cycle_codes = "MQ";
    p.types = "12";
    p.report_file = "billing.txt";
    p.page_length = 60;
    p.print_size = 'L';
    return p;
  }

  // The record of `p` with raw field values put over it.
  static std::string Record(const suite::RunParameters& p,
                            const std::map<int, std::string>& patches = {}) {
    std::string record = suite::RunParametersRecord(p);
    for (const auto& [position, bytes] : patches) {
      record.replace(static_cast<size_t>(position - 1), bytes.size(), bytes);
    }
    return record;
  }

  void WriteRecords(const std::vector<std::string>& records) {
    suite::CreateSuiteFile(ParamPath(), *suite::FindSuiteFile(suite::kRunParamsFile), true);
    if (!records.empty()) suite::InsertRecords(ParamPath(), records);
  }

  void Read() { ReadRunParameters(ParamFile(), dir_.path(), kRunId, params_, view_); }

  void MakeEmployees() {
    namespace e = suite::employee;
    auto employee = [](const char* code, const char* first, const char* last) {
      return suite::RecordText(e::kLength)
          .Text(e::Code, code)
          .Text(e::FirstName, first)
          .Text(e::LastName, last)
          .release();
    };
    suite::CreateSuiteFile(DataFile(suite::kEmployeeFile),
                           *suite::FindSuiteFile(suite::kEmployeeFile), true);
    suite::InsertRecords(DataFile(suite::kEmployeeFile),
                         {employee("AB", "Ann", "Brennan"), employee("CD", "", "Cole Dunmore"),
                          employee("EF", "Eva", "Fisher")});
  }

  // Case records: client code, case suffix, responsible attorney, client
  // attorney, in this physical order.
  struct Matter {
    const char* client;
    const char* suffix;
    const char* responsible;
    const char* client_attorney;
  };
  void MakeCases(const std::vector<Matter>& matters) {
    namespace m = suite::matter;
    std::vector<std::string> records;
    for (const Matter& c : matters) {
      const std::string client = suite::LeftJustify(c.client, 7);
      const std::string right = suite::RightJustify(c.suffix, 7);
      const std::string left = suite::LeftJustify(c.suffix, 7);
      records.push_back(suite::RecordText(m::kLength)
                            .Text(m::ClientCode, client)
                            .Text(m::CaseSuffix, right)
                            .Text(m::LeftJustCaseSfx, left)
                            .Text(m::RespAtty1, c.responsible)
                            .Text(m::CCACode, c.client_attorney)
                            .Text(m::LeftCaseClient, left + client)
                            .Text(m::RightCaseClient, right + client)
                            .release());
    }
    suite::CreateSuiteFile(DataFile(suite::kCaseFile), *suite::FindSuiteFile(suite::kCaseFile),
                           true);
    suite::InsertRecords(DataFile(suite::kCaseFile), records);
  }

  // The matters of the attorney-ordered file, in its key order, fetched
  // from the case file by position.
  std::vector<std::string> AttorneyOrder() {
    std::vector<std::string> matters;
    OpenRecordFile(254, DataFile(suite::kCaseFile));
    OpenRecordFile(255, params_.AttorneyOrderFile);
    SetKeyNumber(255, 1);
    TDynCharArr order(static_cast<size_t>(GetRecordLength(255)), ' ');
    TDynCharArr matter(static_cast<size_t>(GetRecordLength(254)), ' ');
    bool at_end = false;
    for (ReadFirst(255, order, at_end); !at_end; ReadNext(255, order, at_end)) {
      int32_t position = 0;
      for (int i = 3; i >= 0; --i) {
        position = (position << 8) | static_cast<uint8_t>(order[4 + static_cast<size_t>(i)]);
      }
      ReadByPosition(254, matter, position);
      matters.push_back(matter.substr(4, 14));
    }
    CloseRecordFile(255);
    CloseRecordFile(254);
    return matters;
  }

  test::TempDir dir_;
  platform::RecordingMessages messages_;
  RunParameters params_;
  RecordingView view_;
};

TEST_F(ReadRunParametersTest, RangeRunToReportFile) {
  WriteRecords({Record(Typical())});
  Read();

  EXPECT_FALSE(params_.ListRun);
  EXPECT_FALSE(params_.PrintToPrinter);
  EXPECT_EQ(params_.ReportFileName, "billing.txt");
  EXPECT_EQ(params_.ReportPrinter, "");
  EXPECT_EQ(params_.PrintSize, 'L');
  EXPECT_EQ(params_.PageLength, 60);
  EXPECT_EQ(params_.ResponsibleAttorney, "    ");
  EXPECT_EQ(params_.ClientAttorney, "    ");
  EXPECT_EQ(params_.StartTranDate, "470101");
  EXPECT_EQ(params_.EndTranDate, "470430");
  EXPECT_FALSE(params_.EndTranDateText.empty());
  EXPECT_EQ(params_.RangeStart, "ACME         1");
  EXPECT_EQ(params_.RangeEnd, "ZED    ZZZZZZZ");
  EXPECT_EQ(params_.BccList, "MQ");
  EXPECT_FALSE(params_.BccExclude);
  EXPECT_EQ(params_.TypesToBill, "fd");
  EXPECT_EQ(params_.TypesText, "fees, direct costs");
  EXPECT_FALSE(params_.GroupFilterOn);
  EXPECT_FALSE(params_.AttorneyFilter);
  EXPECT_EQ(params_.CaseFileName, "");

  EXPECT_EQ(view_.Text(StatusLabel::Label3), "Printing to file billing.txt");
  EXPECT_EQ(view_.repaints, std::vector<StatusLabel>{StatusLabel::Label3});
  EXPECT_EQ(view_.EnabledTypes(), "fd");
  EXPECT_EQ(view_.Text(StatusLabel::Label8), "Client Attorney:  All");
  EXPECT_EQ(view_.Text(StatusLabel::Label9), "Responsible Attorney:  All");

  EXPECT_FALSE(ParamFileExists()) << "the parameter file is deleted once read";
  EXPECT_FALSE(IsFileOpen(kRunParamsFileNumber));
  EXPECT_FALSE(RecordSettings().UseLayoutCatalogue) << "the switch is put back";
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(ReadRunParametersTest, OnlyTheFirstRecordCounts) {
  suite::RunParameters second = Typical();
  second.report_file = "other.txt";
  WriteRecords({Record(Typical()), Record(second)});
  Read();
  EXPECT_EQ(params_.ReportFileName, "billing.txt");
}

TEST_F(ReadRunParametersTest, PrinterNameJoinsBothHalves) {
  struct Case {
    std::string print_file_name;   // 42 characters
    std::string print_file_names;  // 42 characters
    std::string printer;
  };
  const std::string long_name(42, 'P');
  const Case cases[] = {
      {suite::LeftJustify("Accounts laser", 42), std::string(42, ' '), "Accounts laser"},
      {long_name, suite::LeftJustify("on server 2", 42), long_name + "on server 2"},
      {suite::LeftJustify("  Front desk", 42), suite::LeftJustify(" B", 42),
       "Front desk" + std::string(42 - 12, ' ') + " B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    WriteRecords({Record(Typical(), {{8, "255"}, {43, c.print_file_name},
                                     {85, c.print_file_names}})});
    params_ = RunParameters{};
    view_ = RecordingView{};
    Read();
    EXPECT_TRUE(params_.PrintToPrinter);
    EXPECT_EQ(params_.ReportPrinter, c.printer);
    EXPECT_EQ(params_.ReportFileName, "");
    EXPECT_EQ(view_.Text(StatusLabel::Label3), "Printing on " + c.printer);
  }
}

TEST_F(ReadRunParametersTest, RawFieldsAsTheCallerWroteThem) {
  // Fields the suite's own writer never produces: a grouping prefix, an
  // exclusion list with a blank, a two-character attorney code.
  WriteRecords({Record(Typical(), {{193, "- AB        "},
                                   {205, "31    "},
                                   {222, "K*    "},
                                   {128, " 66"},
                                   {127, "R"},
                                   {7, "X"}})});
  Read();
  EXPECT_FALSE(params_.ListRun) << "anything but L is a range run";
  EXPECT_EQ(params_.BccList, " AB");
  EXPECT_TRUE(params_.BccExclude);
  EXPECT_EQ(params_.TypesToBill, "fi");
  EXPECT_EQ(params_.TypesText, "fees, indirect costs");
  EXPECT_TRUE(params_.GroupPrefixMatch);
  EXPECT_EQ(params_.GroupPrefix, 'K');
  EXPECT_EQ(params_.PageLength, 66);
  EXPECT_EQ(params_.PrintSize, 'R');
}

TEST_F(ReadRunParametersTest, ListRunKeepsTheListNameAndLeavesTheRangeAlone) {
  suite::RunParameters p = Typical();
  p.range_start.clear();
  p.range_end.clear();
  p.list_name = "BILLNOWC";
  WriteRecords({Record(p)});
  Read();
  EXPECT_TRUE(params_.ListRun);
  EXPECT_EQ(params_.BeginID, suite::LeftJustify("BILLNOWC", 20));
  EXPECT_EQ(params_.RangeStart, "");
  EXPECT_EQ(params_.RangeEnd, "");
  EXPECT_EQ(params_.StartTranDate, "");
  EXPECT_EQ(params_.EndTranDate, "");
  EXPECT_EQ(params_.EndTranDateText, "");
  EXPECT_EQ(params_.BccList, "MQ") << "the codes are read in every run";
}

TEST_F(ReadRunParametersTest, MissingFileFailsWithTheOpenFailure) {
  try {
    Read();
    FAIL() << "no failure";
  } catch (const Abort& e) {
    EXPECT_EQ(e.message().rfind("The file " + ParamFile() + " could not be opened.", 0), 0u)
        << e.message();
  }
  EXPECT_FALSE(IsFileOpen(kRunParamsFileNumber));
}

TEST_F(ReadRunParametersTest, SecondReadOfTheSameRunFindsNoFile) {
  WriteRecords({Record(Typical())});
  Read();
  EXPECT_THROW(Read(), Abort);
}

TEST_F(ReadRunParametersTest, PageLengthNotANumberFailsAndTheFileIsDeletedAllTheSame) {
  for (const char* page_length : {"abc", "   "}) {
    SCOPED_TRACE(page_length);
    WriteRecords({Record(Typical(), {{128, page_length}})});
    view_ = RecordingView{};
    try {
      Read();
      FAIL() << "no failure";
    } catch (const Abort&) {
      FAIL() << "a page length failure is not the abort kind";
    } catch (const ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("page length"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ParamFileExists());
    EXPECT_FALSE(IsFileOpen(kRunParamsFileNumber));
    EXPECT_EQ(view_.Text(StatusLabel::Label3), "Printing to file billing.txt")
        << "the printer label comes before the page length";
    EXPECT_TRUE(view_.repaints.empty());
  }
}

TEST_F(ReadRunParametersTest, EmptyFileFailsClearlyAndIsDeleted) {
  WriteRecords({});
  try {
    Read();
    FAIL() << "no failure";
  } catch (const Abort& e) {
    EXPECT_EQ(e.message(),
              "The run parameter file " + ParamPath() + " holds no run parameters.");
  }
  EXPECT_FALSE(ParamFileExists());
  EXPECT_FALSE(IsFileOpen(kRunParamsFileNumber));
}

TEST_F(ReadRunParametersTest, FileOfShortRecordsFailsClearlyAndIsDeleted) {
  TKeySegmentSpec segments[1] = {};
  segments[0].Position = 1;
  segments[0].Length = 4;
  segments[0].AutoIncrement = true;
  std::string message;
  ASSERT_TRUE(CreateRecordFile(ParamPath(), 200, 1, message, 255, false, segments))
      << message;
  OpenRecordFile(30, ParamPath());
  InsertRecord(30, Record(Typical()).substr(4, 196));
  CloseRecordFile(30);

  try {
    Read();
    FAIL() << "no failure";
  } catch (const Abort& e) {
    EXPECT_EQ(e.message(), "The run parameter file " + ParamPath() +
                               " is too short: its records hold 200 characters, the run "
                               "parameters need 227.");
  }
  EXPECT_FALSE(ParamFileExists());
}

TEST_F(ReadRunParametersTest, AttorneyFilterOrdersTheMattersOfTheRange) {
  MakeCases({
      {"MOSS", "2", "AB", "EF"},
      {"BELL", "1", "AB", "CD"},
      {"ZANE", "1", "AB", "CD"},  // beyond the range
      {"KING", "7", "ab", "CD"},  // compared upper-cased
      {"ACME", "1", "CD", "CD"},
      {"BELL", "10", "AB", "EF"},
  });
  suite::RunParameters p = Typical();
  p.range_start = "";
  p.range_end = "YYY    ZZZZZZZ";
  p.responsible_attorney = "AB";
  WriteRecords({Record(p)});
  Read();

  EXPECT_EQ(params_.ResponsibleAttorney, "AB  ");
  EXPECT_TRUE(params_.AttorneyFilter);
  EXPECT_EQ(params_.CaseFileName, dir_.path() + "\\YCase.Cf");
  EXPECT_EQ(params_.AttorneyOrderFile, dir_.path() + "\\RDQUIL97.AO");
  EXPECT_EQ(AttorneyOrder(), (std::vector<std::string>{"BELL         1", "BELL        10",
                                                        "KING         7", "MOSS         2"}));
  EXPECT_EQ(view_.Text(StatusLabel::Label9), "Responsible Attorney:  " + kAnnBrennan);
  EXPECT_EQ(view_.Text(StatusLabel::Label8), "Client Attorney:  All");
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(ReadRunParametersTest, BothAttorneysMustMatch) {
  MakeCases({
      {"MOSS", "2", "AB", "EF"},
      {"BELL", "1", "AB", "CD"},
      {"ACME", "1", "CD", "CD"},
  });
  suite::RunParameters p = Typical();
  p.range_start = "";
  p.range_end = "ZZZZZZZZZZZZZZ";
  p.responsible_attorney = "AB";
  p.client_attorney = "CD";
  WriteRecords({Record(p)});
  Read();
  EXPECT_EQ(AttorneyOrder(), std::vector<std::string>{"BELL         1"});
  EXPECT_EQ(view_.Text(StatusLabel::Label8), "Client Attorney:  Cole Dunmore");
  EXPECT_EQ(view_.Text(StatusLabel::Label9), "Responsible Attorney:  " + kAnnBrennan);
}

TEST_F(ReadRunParametersTest, ListRunWithAttorneyStillBuildsTheOrderAgainstBlanks) {
  MakeCases({{"BELL", "1", "AB", "CD"}});
  suite::RunParameters p = Typical();
  p.range_start.clear();
  p.range_end.clear();
  p.list_name = "BILLNOWC";
  p.client_attorney = "ZZ";
  WriteRecords({Record(p)});
  Read();
  EXPECT_TRUE(params_.AttorneyFilter);
  EXPECT_TRUE(platform::Files().Exists(params_.AttorneyOrderFile));
  EXPECT_TRUE(AttorneyOrder().empty()) << "no matter has fourteen blanks as its code";
  EXPECT_EQ(view_.Text(StatusLabel::Label8), "Client Attorney:  ZZ  ")
      << "an attorney without an employee record shows the code";
  EXPECT_EQ(view_.Text(StatusLabel::Label9), "Responsible Attorney:  All");
}

TEST_F(ReadRunParametersTest, AttorneyNames) {
  struct Case {
    const char* code;
    std::string name;
  };
  const Case cases[] = {
      {"AB", kAnnBrennan},
      {"AB  ", kAnnBrennan},
      {"CD", "Cole Dunmore"},  // no first name: the whole name trimmed
      {"XY", "XY"},            // no such employee
      {"XY  ", "XY  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(AttorneyName(c.code), c.name);
  }
}

// ---------------------------------------------------------------------------
// The list file of a list run.

class ListFileTest : public ReadRunParametersTest {
 protected:
  static constexpr int kList = 17;
  // A list file of records `length` long, each entry's bytes from byte 5 on.
  std::string MakeList(int length, const std::vector<std::string>& entries) {
    suite::SuiteFile file = *suite::FindSuiteFile(suite::kListFile);
    file.record_length = length;
    const std::string path = DataFile("LISTC");
    suite::CreateSuiteFile(path, file, true);
    std::vector<std::string> records;
    for (const std::string& e : entries) {
      std::string r = std::string(4, '\0') + e;
      r.resize(static_cast<size_t>(length), ' ');
      records.push_back(r);
    }
    suite::InsertRecords(path, records);
    return path;
  }
};

TEST_F(ListFileTest, EntriesOfMattersWithTheirDates) {
  MakeCases({{"ACME", "1", "AB", "CD"}});
  OpenStandardFile(kCaseFile);
  // Matter (5-18), billing date (31-36), transaction dates (37-48).
  const std::string entry = "ACME         1" + std::string(12, ' ') + "240630" + "240101" + "240630";
  const std::vector<std::string> list = ReadListFile(kList, MakeList(48, {entry}) + ";LI", 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].substr(0, 38), "ACME         1      240101240630240630");
  EXPECT_FALSE(IsFileOpen(kList));
}

TEST_F(ListFileTest, RecordsShorterThanAnEntryAreRefused) {
  MakeCases({{"ACME", "1", "AB", "CD"}});
  OpenStandardFile(kCaseFile);
  // Found by fuzzing: eleven-byte records made entries whose dates stood
  // where the matter code belongs.
  for (int length : {11, 47}) {
    SCOPED_TRACE(length);
    const std::string path = MakeList(length, {"ACME         1"});
    try {
      ReadListFile(kList, path + ";LI", 1);
      ADD_FAILURE() << "no failure";
    } catch (const Abort& e) {
      EXPECT_EQ(std::string(e.what()), "The list file " + path + " is too short: its records hold " +
                                           std::to_string(length) +
                                           " characters, a list entry needs 48.");
    }
    EXPECT_FALSE(IsFileOpen(kList));
  }
}

}  // namespace
}  // namespace cv
