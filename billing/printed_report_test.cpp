// A printed billing report through the system's printing: the PDF printer
// makes a document whose text, read back, has the lines of the same report
// in a file, page for page.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "billing/report.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "platform/qt_printers.h"
#include "record_test_support.h"
#include "records/printer_list.h"
#include "records/record_files.h"

namespace cv {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Page objects of a PDF: "/Type /Page" (not "/Type /Pages").
int CountPages(const std::string& pdf) {
  int pages = 0;
  for (size_t at = pdf.find("/Type"); at != std::string::npos;
       at = pdf.find("/Type", at + 1)) {
    const size_t name = pdf.find_first_not_of(" \r\n", at + 5);
    if (name != std::string::npos && pdf.compare(name, 5, "/Page") == 0 &&
        (name + 5 >= pdf.size() || pdf[name + 5] != 's')) {
      ++pages;
    }
  }
  return pages;
}

// The words of each non-empty line, one blank between them: how the text of
// a page compares whatever the spacing of its extraction.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string joined;
    for (std::string word; words >> word;) {
      joined += (joined.empty() ? "" : " ") + word;
    }
    if (!joined.empty()) lines.push_back(joined);
  }
  return lines;
}

class PrintedReportPdfTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "quillet_printed_report_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    platform::Locale().short_date_format = "M/d/yyyy";
    platform::Locale().date_separator = '/';
    DiscardPrinterList();
  }
  void TearDown() override {
    StopRecordEngine();
    DiscardPrinterList();
  }

  ReportSettings Settings(int page_length) {
    ReportSettings s;
    s.ReportFileName = dir_.File("billing.txt");
    s.PageLength = page_length;
    s.RunDateText = "12/31/08";
    s.StationId = "97";
    s.ProgramDir = dir_.path();  // no names file: the heading shows "97"
    s.RangeStart = "ABC0001      1";
    s.RangeEnd = "ABC0009ZZZZZZZ";
    s.StartTranDate = "281201";
    s.EndTranDate = "281231";
    s.TypesText = "fees";
    return s;
  }

  // Three blocks of three lines after the parameter block.
  static void Print(BillingReport& report) {
    report.SetTimeText([] { return std::string("10:11:12"); });
    ASSERT_TRUE(report.EnsureReportStarted());
    for (int b = 1; b <= 3; ++b) {
      if (report.CheckPageBreak(3)) report.PrintPageHeader();
      for (int line = 1; line <= 3; ++line) {
        report.PrintReportLine("BILL   ABC0001-" + std::to_string(b) +
                               "   line " + std::to_string(line) +
                               "   1234.50 ");
      }
    }
    report.EndReport();
    report.CloseReport();
  }

  test::TempDir dir_;
  platform::ScopedLocale locale_;
  platform::RecordingMessages messages_;
};

TEST_F(PrintedReportPdfTest, APrintedReportReadsLikeTheSameReportInAFile) {
  const std::string pdf = dir_.File("report.pdf");
  platform::QtPrinterService printers(platform::PdfPrinterSetting{"Report PDF", pdf});
  ReportSettings s = Settings(20);
  {
    BillingReport file_report(s, MakeReportDestination(s, nullptr));
    Print(file_report);
  }
  s.PrintToPrinter = true;
  s.ReportPrinter = "Report PDF";
  {
    BillingReport printed(s, MakeReportDestination(s, &printers));
    Print(printed);
  }
  const std::string document = ReadFile(pdf);
  ASSERT_EQ(document.rfind("%PDF", 0), 0u);
  EXPECT_EQ(CountPages(document), 2);

  // The text as a reader gets it back, when the PDF tools are installed.
  if (std::system("command -v pdftotext > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pdftotext is not installed: the text was not compared";
  }
  const std::string text_file = dir_.File("report.txt");
  const std::string command =
      "pdftotext -layout '" + pdf + "' '" + text_file + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Words(ReadFile(text_file)), Words(ReadFile(dir_.File("billing.txt"))));
}

TEST_F(PrintedReportPdfTest, AReportClosedWithoutItsEndPrintsNothing) {
  const std::string pdf = dir_.File("aborted.pdf");
  platform::QtPrinterService printers(platform::PdfPrinterSetting{"Report PDF", pdf});
  ReportSettings s = Settings(60);
  s.PrintToPrinter = true;
  s.ReportPrinter = "Report PDF";
  BillingReport report(s, MakeReportDestination(s, &printers));
  ASSERT_TRUE(report.EnsureReportStarted());
  report.PrintReportLine("BILL");
  report.CloseReport();
  EXPECT_FALSE(report.HasOutput());
  EXPECT_EQ(ReadFile(pdf).rfind("%PDF", 0), std::string::npos);
}

}  // namespace
}  // namespace cv
