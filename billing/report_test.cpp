// The billing report in a text file and on a printer: the page heading, the
// parameter blocks of a range run and of a list run, the matter list three
// to a line, page breaks padded to the page length, and the end of the
// report.
#include "billing/report.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "platform/printers.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/printer_list.h"
#include "records/record_files.h"
#include "suite_catalogue.h"

namespace cv {
namespace {

// Returns n blanks; the expected texts use it to spell out the blank padding of fixed-width fields
// so that lengths can be checked against the report.
std::string Sp(size_t n) { return std::string(n, ' '); }

// The column heading of a range run's parameter block.
constexpr char kColumns[] =
    "      Type       Client-Case     Run      Cut-off   Grp          Inv #";

// Each test gets its own temporary folder for the report and workstation files, a locale scope and
// a recorder of message boxes, so the tests can check that none was shown.
class ReportTest : public ::testing::Test {
 protected:
  // Fixing the short date format and separator keeps the printed dates independent of the machine.
  // The printer list is discarded so that it is built afresh for each test. Station "97" named
  // "Accounting" is what Heading() expects on every page.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    platform::Locale().short_date_format = "M/d/yyyy";
    platform::Locale().date_separator = '/';
    DiscardPrinterList();
    WriteWorkstationNames({{"97", "Accounting"}});
  }
  // Stops the record engine, then drops the printer list and the record settings so that nothing
  // carries over into the next test.
  void TearDown() override {
    StopRecordEngine();
    DiscardPrinterList();
    RecordSettings() = RecordFileSettings{};
  }

  // The workstation names file of the program folder.
  void WriteWorkstationNames(
      const std::vector<std::pair<std::string, std::string>>& names) {
    // An ASSERT inside this void helper returns only from the helper, so a failure here still lets
    // the calling SetUp go on.
    const suite::SuiteFile* file = suite::FindSuiteFile(suite::kWorkstationFile);
    ASSERT_NE(file, nullptr);
    std::vector<TKeySegmentSpec> segments = file->SegmentSpecs();
    std::string message;
    // The file goes into the temporary folder, which RangeRun also gives as ProgramDir; that is
    // where the report looks the workstation name up.
    const std::string path = dir_.File(suite::kWorkstationFile);
    ASSERT_TRUE(CreateRecordFile(path, file->record_length,
                                 static_cast<int>(segments.size()), message, 255,
                                 false, segments))
        << message;
    // Record handle 200 is used to open, fill and close the file, and is freed again before any
    // report opens its own files.
    OpenRecordFile(200, path);
    for (const auto& [number, name] : names) {
      // Each record is four NUL bytes, then the two-character station number and the name, padded
      // with blanks to the record length.
      std::string record = std::string(4, '\0') + number + name;
      record.resize(static_cast<size_t>(file->record_length), ' ');
      InsertRawRecord(200, record);
    }
    CloseRecordFile(200);
  }

  // A range run of ABC0001 to ABC0009 in December 2008 on station 97.
  ReportSettings RangeRun(int page_length) {
    ReportSettings s;
    s.ReportFileName = dir_.File("billing.txt");
    s.PageLength = page_length;
    s.RunDateText = "12/31/08";
    s.StationId = "97";
    s.ProgramDir = dir_.path();
    s.RangeStart = "ABC0001      1";
    s.RangeEnd = "ABC0009ZZZZZZZ";
    s.ResponsibleAttorney = "JS  ";
    s.ResponsibleAttorneyName = "Jane Smith";
    s.StartTranDate = "281201";
    s.EndTranDate = "281231";
    s.BCC = " AB         ";
    s.TypesText = "fees, direct costs";
    return s;
  }

  // Reads in binary mode so that line feeds come back unchanged and the page padding can be
  // compared byte for byte.
  std::string ReadReportFile() {
    std::ifstream in(dir_.File("billing.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string Heading(int page) {
    return "Printed on 12/31/08 at 10:11:12" + Sp(26) + "BILLING GENERATOR" +
           Sp(44) + "page " + std::to_string(page) + Sp(9) + "\n" +
           "WSID: 97 Accounting" + Sp(38) + std::string(17, '-') + "\n" + "\n";
  }

  test::TempDir dir_;
  platform::ScopedLocale locale_;
  platform::RecordingMessages messages_;
};

// The report keeps its own copy of the settings. The fixed time text makes the heading's time
// match Heading().
std::unique_ptr<BillingReport> NewReport(const ReportSettings& settings,
                                         std::unique_ptr<ReportDestination> d) {
  auto report = std::make_unique<BillingReport>(settings, std::move(d));
  report->SetTimeText([] { return std::string("10:11:12"); });
  return report;
}

// Blocks of three lines as the engine prints them: each after a page-break
// check, with the page heading on a new page.
void PrintBlocks(BillingReport& report, int blocks) {
  // Each block asks for room for its three lines before printing them. CheckPageBreak only starts
  // the page, so the caller prints the heading, just as the engine does.
  for (int b = 1; b <= blocks; ++b) {
    if (report.CheckPageBreak(3)) report.PrintPageHeader();
    for (int line = 1; line <= 3; ++line) {
      report.PrintReportLine("block " + std::to_string(b) + " line " +
                             std::to_string(line));
    }
  }
}

TEST_F(ReportTest, RangeRunInAFileWithAPageBreakPaddedToThePageLength) {
  const ReportSettings settings = RangeRun(20);
  // A file destination needs no printer service, so none is passed.
  auto report = NewReport(settings, MakeReportDestination(settings, nullptr));
  ASSERT_TRUE(report->EnsureReportStarted());
  // The parameter block takes lines 1-12; a block of three fits while it
  // ends at line 16 (four lines kept free of 20).
  EXPECT_EQ(report->LinePosition(), 12);
  PrintBlocks(*report, 3);
  // EndReport comes before CloseReport, the order a run uses: end after the totals, close last.
  report->EndReport();
  report->CloseReport();

  // The heading is 3 lines, the six parameter lines bring it to 9, and the blank line, column
  // heading and blank line bring it to 12. The "Types" field is padded to 99 characters.
  const std::string expected =
      Heading(1) +
      "Client/case code (beginning):  ABC0001      1" + Sp(6) +
      "         RA1  Jane Smith" + Sp(26) + "\n" +
      "Client/case code (ending):     ABC0009ZZZZZZZ" + Sp(6) +
      "         CCA  All" + Sp(33) + "\n" +
      "Transaction date (starting):   12/01/2008\n" +
      "Transaction date (ending):     12/31/2008\n" +
      "BCC's to include:              AB" + Sp(10) + "\n" +
      "Types to bill:                 fees, direct costs" + Sp(81) + "\n" +
      "\n" + kColumns + "\n" +
      "\n" +
      "block 1 line 1\nblock 1 line 2\nblock 1 line 3\n" +
      // Lines 16-20 pad the page.
      "\n\n\n\n\n" +
      Heading(2) +
      "block 2 line 1\nblock 2 line 2\nblock 2 line 3\n" +
      "block 3 line 1\nblock 3 line 2\nblock 3 line 3\n";
  EXPECT_EQ(ReadReportFile(), expected);
  // One page break gives page 2. The name kept for the log is the padded 48-character form.
  EXPECT_EQ(report->PageNumber(), 2);
  EXPECT_EQ(report->HeadingName(), "Accounting" + Sp(38));
}

TEST_F(ReportTest, ListRunPrintsItsMattersThreeToALineAcrossAPageBreak) {
  ReportSettings s = RangeRun(13);
  s.ListRun = true;
  s.ListFileName = "/srv/cv\\MAY.C;LI";
  // Each entry is laid out as ReportSettings describes: identifier (20), the three file dates in
  // tail (18), a blank, then the display date range.
  const std::string dates = " 12/01/08-12/31/08";
  const std::string tail = "281201281231281231";
  // A "+" after the case marks an expanded client, shown as "(All)". The "^" entry after it is one
  // of that client's further cases and gets no item. That leaves seven items, padded to nine, on
  // three lines.
  s.MatterList = {
      "ABC0001      2" + Sp(6) + tail + dates,
      "XYZ0001      1+" + Sp(5) + tail + dates,
      "XYZ0001      2^" + Sp(5) + tail + dates,  // further case: not listed
      "DEF0001   1000" + Sp(6) + tail + dates,
      "GHI0001     77" + Sp(6) + tail + dates,
      "JKL0001      3" + Sp(6) + tail + dates,
      "MNO0001      4" + Sp(6) + tail + dates,
      "PQR0001      5" + Sp(6) + tail + dates,
  };
  auto report = NewReport(s, MakeReportDestination(s, nullptr));
  ASSERT_TRUE(report->EnsureReportStarted());
  // The matter list is printed while the report starts, so starting and closing are enough.
  // Closing without EndReport keeps what the file holds.
  report->CloseReport();

  const std::string range = "12/01/08-12/31/08";
  // An item is the matter padded to 15, two blanks and the range. The first two columns of a line
  // carry 15 trailing blanks as separators; the third ends at its range.
  auto item = [&](const std::string& matter, size_t width) {
    return matter + Sp(15 - matter.size()) + "  " + range + Sp(width - 17);
  };
  // After the matter lines come two blank lines that close the parameter block. DEF0001's case "
  // 1000" shows trimmed, as "DEF0001-1000".
  const std::string expected =
      Heading(1) +
      "List: /srv/cv\\MAY.C\n" +
      "Client/Case Code | Transaction Date Range\n" +
      "\n" +
      item("ABC0001-2", 32) + item("XYZ0001-  (All)", 32) + item("DEF0001-1000", 17) + "\n" +
      // The second line does not fit above the bottom margin (line 7 + 3
      // > 13 - 4): the page is padded to 13 lines.
      "\n\n\n\n\n\n" +
      Heading(2) +
      item("GHI0001-77", 32) + item("JKL0001-3", 32) + item("MNO0001-4", 17) + "\n" +
      item("PQR0001-5", 32) + Sp(15) + "  " + Sp(32) + Sp(15) + "  " + Sp(17) + "\n" +
      "\n" +
      "\n";
  EXPECT_EQ(ReadReportFile(), expected);
}

TEST_F(ReportTest, ABlockFitsWhileItEndsFourLinesAboveThePageEnd) {
  struct Case {
    int position;  // lines printed on the page before the block
    bool new_page;
  };
  const Case cases[] = {{12, false}, {52, false}, {53, false}, {54, true}, {59, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const ReportSettings s = RangeRun(60);
    {
      // The inner scope destroys the report before the file is read back.
      auto report = NewReport(s, MakeReportDestination(s, nullptr));
      ASSERT_TRUE(report->EnsureReportStarted());
      while (report->LinePosition() < c.position) report->PrintReportLine("x");
      EXPECT_EQ(report->CheckPageBreak(3), c.new_page);
      // A page break sets the position to 0 and prints nothing itself, not even the heading.
      EXPECT_EQ(report->LinePosition(), c.new_page ? 0 : c.position);
      report->PrintReportLine("block");
    }
    // A new page begins after the 60th line; no form feed is written.
    const std::string text = ReadReportFile();
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    // On a break, the 60 lines of the padded page plus the block line make 61 line feeds;
    // otherwise the lines printed plus the block line.
    EXPECT_EQ(lines, c.new_page ? 61u : static_cast<size_t>(c.position) + 1);
    EXPECT_EQ(text.find('\f'), std::string::npos);
  }
}

TEST_F(ReportTest, ParameterBlockVariants) {
  struct Case {
    const char* name;
    void (*change)(ReportSettings&);
    std::vector<std::string> lines;  // lines 4-10 of the first page
  };
  const std::vector<Case> cases = {
      {"exclusion, group code, client attorney",
       [](ReportSettings& s) {
         s.BCC = "-AB";
         s.GroupFilterOn = true;
         s.GroupCodeFilter = "G*";
         s.ResponsibleAttorney = "    ";
         s.ClientAttorney = "MK";
         s.ClientAttorneyName = std::string(40, 'K');
       },
       {"Client/case code (beginning):  ABC0001      1" + Sp(6) +
            "         RA1  All" + Sp(33),
        "Client/case code (ending):     ABC0009ZZZZZZZ" + Sp(6) +
            "         CCA  " + std::string(36, 'K'),
        "Transaction date (starting):   12/01/2008",
        "Transaction date (ending):     12/31/2008",
        "BCC's to exclude:              AB" + Sp(9),
        "Group Code:                    G*",
        "Types to bill:                 fees, direct costs" + Sp(81)}},
      {"no bill cycle codes, no dates",
       [](ReportSettings& s) {
         s.BCC = Sp(12);
         s.StartTranDate = Sp(6);
         s.EndTranDate = "2812";
         s.TypesText.clear();
       },
       {"Client/case code (beginning):  ABC0001      1" + Sp(6) +
            "         RA1  Jane Smith" + Sp(26),
        "Client/case code (ending):     ABC0009ZZZZZZZ" + Sp(6) +
            "         CCA  All" + Sp(33),
        // A date that cannot be shown reads as the fallback, quietly.
        "Transaction date (starting):   01/01/81",
        "Transaction date (ending):     01/01/81",
        "BCC's to include:              All" + Sp(9),
        "Types to bill:                 " + Sp(99),
        ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportSettings s = RangeRun(60);
    c.change(s);
    {
      auto report = NewReport(s, MakeReportDestination(s, nullptr));
      ASSERT_TRUE(report->EnsureReportStarted());
    }
    std::vector<std::string> lines;
    std::istringstream in(ReadReportFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 10), c.lines);
    // Even the fallback dates must not raise a message box.
    EXPECT_TRUE(messages_.boxes().empty());
  }
}

// The key length and the list name choose the kind line. An entry with a 7-digit identifier gives
// no matter item in any of these lists. What follows the kind line is the blank line before the
// empty matter list and the two blank lines after it.
TEST_F(ReportTest, ListKindsAndListsWithoutPrintedMatters) {
  struct Case {
    const char* list_file;
    int key_length;
    const char* kind_line;
  };
  const Case cases[] = {
      {"D:\\CV\\MAYS;LI", 7, "Case Suffix | Transaction Date Range"},
      {"D:\\CV\\JUNE.A;LI", 20, "Alternate Id | Transaction Date Range"},
      {"D:\\CV\\JUNE.X;LI", 20, "List: D:\\CV\\JUNE.X | Transaction Date Range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list_file);
    ReportSettings s = RangeRun(60);
    s.ListRun = true;
    s.ListFileName = c.list_file;
    s.ListKeyLength = c.key_length;
    s.MatterList = {"0000001" + Sp(13) + "281201281231281231 12/01/08-12/31/08"};
    {
      auto report = NewReport(s, MakeReportDestination(s, nullptr));
      ASSERT_TRUE(report->EnsureReportStarted());
    }
    std::string list_line = c.list_file;
    // The list line shows the list file name without its ";LI" suffix.
    list_line = "List: " + list_line.substr(0, list_line.find(';'));
    EXPECT_EQ(ReadReportFile(),
              Heading(1) + list_line + "\n" + c.kind_line + "\n\n\n\n");
  }
}

TEST(HeadingWorkstationNameTest, CutsTheFirstWordOfALongNameToItsInitial) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // A 50-character name with a blank after the first word becomes "A. " plus the 39 x's, which is
  // 42 characters, then 6 blanks of padding.
  const std::string rest39(39, 'x');
  // A name of exactly 47 keeps its first word. Past 47 the first word is cut to its initial, and
  // the result is cut or padded to 48: 50 z's give "z. " and 45 z's.
  const std::vector<Case> cases = {
      {"Accounting", "Accounting" + Sp(38)},
      {std::string(47, 'n'), std::string(47, 'n') + " "},
      {"Abcdefghij " + rest39, "A. " + rest39 + Sp(6)},
      {"Front " + std::string(42, 'y'), "F. " + std::string(42, 'y') + Sp(3)},
      // No blank to cut at: the initial is put before the whole name.
      {std::string(50, 'z'), "z. " + std::string(45, 'z')},
      {"No name associated with this workstation ID",
       "No name associated with this workstation ID" + Sp(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeadingWorkstationName(c.name), c.shown);
    EXPECT_EQ(HeadingWorkstationName(c.name).size(), 48u);
  }
}

// Station 42 is not in the names file. The lookup's text then stands in the heading and is the
// name kept for the log.
TEST_F(ReportTest, UnknownWorkstationShowsTheLookupTextInTheHeading) {
  ReportSettings s = RangeRun(60);
  s.StationId = "42";
  {
    auto report = NewReport(s, MakeReportDestination(s, nullptr));
    ASSERT_TRUE(report->EnsureReportStarted());
    EXPECT_EQ(report->HeadingName(),
              "No name associated with this workstation ID" + Sp(5));
  }
  std::istringstream in(ReadReportFile());
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "WSID: 42 No name associated with this workstation ID" + Sp(5) +
                      std::string(17, '-'));
}

// The folder does not exist, so starting fails quietly and leaves no output. A line printed on the
// unstarted report then raises Abort, which would end a run.
TEST_F(ReportTest, AReportFileThatCannotBeCreatedFailsTheFirstLine) {
  ReportSettings s = RangeRun(60);
  s.ReportFileName = dir_.File("no such folder/billing.txt");
  auto report = NewReport(s, MakeReportDestination(s, nullptr));
  EXPECT_FALSE(report->EnsureReportStarted());
  EXPECT_FALSE(report->ReportStarted());
  EXPECT_FALSE(report->HasOutput());
  EXPECT_THROW(report->PrintReportLine("BILL"), Abort);
  // Starting is tried again on the next call.
  std::filesystem::create_directory(dir_.File("no such folder"));
  EXPECT_TRUE(report->EnsureReportStarted());
  EXPECT_TRUE(report->HasOutput());
  report->CloseReport();
  EXPECT_FALSE(report->HasOutput());
}

// An earlier file's text must be gone. A second EnsureReportStarted returns true without printing
// the heading again, so the file begins with exactly one heading.
TEST_F(ReportTest, AnExistingReportFileIsReplaced) {
  {
    std::ofstream old(dir_.File("billing.txt"));
    old << "an earlier run's report\n";
  }
  const ReportSettings s = RangeRun(60);
  auto report = NewReport(s, MakeReportDestination(s, nullptr));
  ASSERT_TRUE(report->EnsureReportStarted());
  EXPECT_TRUE(report->EnsureReportStarted());  // once per run
  report->CloseReport();
  EXPECT_EQ(ReadReportFile().rfind(Heading(1), 0), 0u);
  EXPECT_EQ(ReadReportFile().find("earlier"), std::string::npos);
}

// --- Printed reports ---------------------------------------------------------

class PrintedReportTest : public ReportTest {
 protected:
  // The recording printers have a 600 dpi letter page: 5100 x 6600 pixels
  // upright.
  platform::RecordingPrinterService printers_{
      {"Front Laser on LPT1:", "Back Office Laser"}};
};

// The same run goes first to a file with page length 20 and then to the named printer. The file
// lines give the text the printer pages must carry.
TEST_F(PrintedReportTest, PrintsTheSameLinesAsTheFileOneLineHeightApart) {
  ReportSettings s = RangeRun(20);
  {
    auto file_report = NewReport(s, MakeReportDestination(s, nullptr));
    ASSERT_TRUE(file_report->EnsureReportStarted());
    PrintBlocks(*file_report, 3);
  }
  std::vector<std::string> file_lines;
  std::istringstream in(ReadReportFile());
  for (std::string line; std::getline(in, line);) file_lines.push_back(line);

  s.PrintToPrinter = true;
  s.ReportPrinter = "Back Office Laser";
  auto report = NewReport(s, MakeReportDestination(s, &printers_));
  ASSERT_TRUE(report->EnsureReportStarted());
  PrintBlocks(*report, 3);
  report->EndReport();
  report->CloseReport();

  // One document, ended and not aborted, because EndReport came before CloseReport. It has two
  // pages, as the file had one break.
  ASSERT_EQ(printers_.documents().size(), 1u);
  const auto& doc = printers_.documents()[0];
  EXPECT_EQ(doc.printer, "Back Office Laser");
  EXPECT_EQ(doc.orientation, platform::PageOrientation::Portrait);
  EXPECT_TRUE(doc.ended);
  EXPECT_FALSE(doc.aborted);
  ASSERT_EQ(doc.pages.size(), 2u);
  // A line is 6600 / 64 = 103 pixels; the 12-point font shrinks until 134
  // letters fit across 5100 pixels (38 pixels a letter), the margin is two
  // letters wide.
  std::vector<std::string> printed;
  for (const auto& page : doc.pages) {
    for (size_t i = 0; i < page.size(); ++i) {
      EXPECT_EQ(page[i].x, 76);
      EXPECT_EQ(page[i].y, static_cast<int>(i) * 103);
      printed.push_back(page[i].text);
    }
  }
  // The file's padding lines are the only difference.
  std::vector<std::string> unpadded(file_lines.begin(), file_lines.begin() + 15);
  unpadded.insert(unpadded.end(), file_lines.begin() + 20, file_lines.end());
  EXPECT_EQ(printed, unpadded);
}

// Blank lines are printed until a one-line block no longer fits. The count shows how many lines
// the page length allows after the 12-line parameter block, in printer pixels.
TEST_F(PrintedReportTest, PageGeometryByPrintSizeAndPageLength) {
  struct Case {
    char print_size;
    int page_length;
    platform::PageOrientation orientation;
    int line_height;
    int blank_lines_on_first_page;  // fit after the 12-line parameter block
  };
  const Case cases[] = {
      // 99 lines are treated as 64: 64 x 103 = 6592 pixels.
      {'R', 99, platform::PageOrientation::Portrait, 103, 60 - 12},
      {'R', 64, platform::PageOrientation::Portrait, 103, 60 - 12},
      {'R', 30, platform::PageOrientation::Portrait, 103, 26 - 12},
      // Landscape: 5100 / 64 = 79 pixels a line.
      {'C', 60, platform::PageOrientation::Landscape, 79, 56 - 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_length);
    // Each case gets a new printer service and a freshly built printer list, so its document is
    // the first one, at index 0.
    DiscardPrinterList();
    platform::RecordingPrinterService printers({"Front Laser"});
    ReportSettings s = RangeRun(c.page_length);
    s.PrintToPrinter = true;
    s.ReportPrinter = "Front Laser";
    s.PrintSize = c.print_size;
    auto report = NewReport(s, MakeReportDestination(s, &printers));
    ASSERT_TRUE(report->EnsureReportStarted());
    int lines = 0;
    while (!report->CheckPageBreak(1)) {
      report->PrintBlankLine();
      ++lines;
    }
    EXPECT_EQ(lines, c.blank_lines_on_first_page);
    report->CloseReport();
    const auto& doc = printers.documents().at(0);
    EXPECT_EQ(doc.orientation, c.orientation);
    // No EndReport was called, so CloseReport aborts the document.
    EXPECT_TRUE(doc.aborted);  // closed without ending: nothing prints
    ASSERT_GE(doc.pages[0].size(), 2u);
    // The heading's second line sits one line height down, so its y is the line height.
    EXPECT_EQ(doc.pages[0][1].y, c.line_height);
  }
}

// The listed name is cut before " on ", so "Front Laser on LPT1:" matches no listed name exactly.
// The report quietly takes the default printer, here that same printer, and shows no message box.
TEST_F(PrintedReportTest, AnUnknownPrinterFallsBackToTheDefaultWithoutAMessage) {
  ReportSettings s = RangeRun(60);
  s.PrintToPrinter = true;
  s.ReportPrinter = "Front Laser on LPT1:";  // listed as "Front Laser"
  auto report = NewReport(s, MakeReportDestination(s, &printers_));
  ASSERT_TRUE(report->EnsureReportStarted());
  report->EndReport();
  EXPECT_EQ(printers_.documents().at(0).printer, "Front Laser on LPT1:");
  EXPECT_TRUE(messages_.boxes().empty());

  // With the list rebuilt, "Front Laser" matches the listed name and selects the same printer, in
  // the second document.
  DiscardPrinterList();
  s.ReportPrinter = "Front Laser";
  auto listed = NewReport(s, MakeReportDestination(s, &printers_));
  ASSERT_TRUE(listed->EnsureReportStarted());
  EXPECT_EQ(printers_.documents().at(1).printer, "Front Laser on LPT1:");
}

// With no printer at all, starting fails and shows the message box checked below. No document is
// created, and a line raises Abort.
TEST_F(PrintedReportTest, WithoutPrintersTheReportDoesNotStartAndLinesFail) {
  platform::RecordingPrinterService none({});
  ReportSettings s = RangeRun(60);
  s.PrintToPrinter = true;
  s.ReportPrinter = "Front Laser";
  auto report = NewReport(s, MakeReportDestination(s, &none));
  EXPECT_FALSE(report->EnsureReportStarted());
  EXPECT_FALSE(report->HasOutput());
  EXPECT_EQ(messages_.LastText(),
            "You have no windows printers!\r\rYou must have at least one "
            "windows printer in order to print CORVANTA reports.");
  EXPECT_THROW(report->PrintReportLine("BILL"), Abort);
  EXPECT_TRUE(none.documents().empty());
}

}  // namespace
}  // namespace cv
