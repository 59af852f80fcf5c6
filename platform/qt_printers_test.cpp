/*
 * Tests the Qt printer service against a PDF printer writing into a fresh temporary directory per
 * test, which the fixture removes afterwards. It covers the printer list and default, the
 * environment setting, page geometry, fixed-pitch widths, a two-page PDF, aborting and an
 * unwritable output path. A small scanner counts the page objects of the written file.
 */
#include "platform/qt_printers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPrinterInfo>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  // Opened in binary mode so the PDF bytes are read unchanged.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Page objects: "/Type /Page" (not "/Type /Pages").
int CountPages(const std::string& pdf) {
  int pages = 0;
  // Each "/Type" key is followed past blanks to its value, and "/Page" counts unless an "s"
  // follows: "/Type /Page>>" counts, "/Type /Pages" does not, and "/Page" at the very end of the
  // text counts.
  for (size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
    size_t name = pdf.find_first_not_of(" \r\n", at + 5);
    if (name != std::string::npos && pdf.compare(name, 5, "/Page") == 0 &&
        (name + 5 >= pdf.size() || pdf[name + 5] != 's')) {
      ++pages;
    }
  }
  return pages;
}

class QtPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "platform_qt_printers_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  QtPrinterTest() {
    std::string pattern = (fs::temp_directory_path() / "cvprint.XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place and returns that buffer.
    dir_ = ::mkdtemp(pattern.data());
    pdf_ = dir_ / "report.pdf";
  }
  ~QtPrinterTest() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path pdf_;
};

TEST_F(QtPrinterTest, PdfPrinterIsListedAfterTheSystemPrinters) {
  QtPrinterService printers(PdfPrinterSetting{"Report PDF", pdf_.string()});
  std::vector<std::string> names = printers.PrinterNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "Report PDF");
  // One more than the system printers.
  EXPECT_EQ(names.size(), static_cast<size_t>(QPrinterInfo::availablePrinterNames().size()) + 1);
  // The PDF printer is the default only on a system without a default printer.
  if (QPrinterInfo::defaultPrinterName().isEmpty()) {
    EXPECT_EQ(printers.DefaultPrinterName(), "Report PDF");
  }
  std::string error;
  EXPECT_EQ(printers.Open("No Such Printer", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(QtPrinterTest, EnvironmentAddsThePdfPrinter) {
  // The setting reads as name=path; it is read when the service is built, so it can be unset right
  // after.
  std::string setting = "Env PDF=" + pdf_.string();
  ::setenv("CV_PDF_PRINTER", setting.c_str(), 1);
  QtPrinterService printers;
  ::unsetenv("CV_PDF_PRINTER");
  EXPECT_EQ(printers.PrinterNames().back(), "Env PDF");
  EXPECT_NE(printers.Open("Env PDF"), nullptr);
}

TEST_F(QtPrinterTest, PrintsPagesOfFixedPitchLinesToPdf) {
  QtPrinterService printers(PdfPrinterSetting{"Report PDF", pdf_.string()});
  std::unique_ptr<PrintDocument> doc = printers.Open("Report PDF");
  ASSERT_NE(doc, nullptr);
  doc->SetOrientation(PageOrientation::Landscape);
  // Orientation swaps width and height even before Begin.
  EXPECT_GT(doc->PageWidth(), doc->PageHeight());
  doc->SetOrientation(PageOrientation::Portrait);
  EXPECT_LT(doc->PageWidth(), doc->PageHeight());
  EXPECT_EQ(doc->DotsPerInchY(), 600);

  std::string error;
  ASSERT_TRUE(doc->Begin(&error)) << error;
  EXPECT_TRUE(doc->InProgress());
  // 10-point lines at 600 dpi: 83 pixels.
  int line_height = doc->DotsPerInchY() * 10 / 72;
  doc->SetFontHeight(line_height);
  EXPECT_EQ(doc->FontHeight(), line_height);
  // Fixed pitch: every character has the width of "A".
  int a = doc->TextWidth("A");
  EXPECT_GT(a, 0);
  EXPECT_EQ(doc->TextWidth("iiiii"), doc->TextWidth("WWWWW"));
  // 132 X's may differ from 132 rounded single widths by up to one pixel each.
  EXPECT_NEAR(doc->TextWidth(std::string(132, 'X')), 132 * a, 132);  // a is rounded
  EXPECT_EQ(doc->LinesPerPage(10), doc->PageHeight() / line_height);

  int lines = doc->LinesPerPage(10);
  ASSERT_GT(lines, 40);
  for (int i = 0; i < lines; ++i) {
    ASSERT_TRUE(doc->DrawText(2 * a, i * line_height, "Line " + std::to_string(i + 1)));
  }
  ASSERT_TRUE(doc->NewPage());
  // The text mixes multi-byte sequences with lone high bytes, which is not valid UTF-8, so it goes
  // through the single-byte fallback of SuiteText.
  ASSERT_TRUE(doc->DrawText(2 * a, 0, "Second page, Gr\xc3\xbc\xc3\x9f" "e, and \xe9t\xe9"));
  ASSERT_TRUE(doc->End());
  EXPECT_FALSE(doc->InProgress());
  EXPECT_FALSE(doc->DrawText(0, 0, "after the end"));

  std::string pdf = ReadFile(pdf_);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The full first page and the single line on the second.
  EXPECT_EQ(CountPages(pdf), 2);
}

TEST_F(QtPrinterTest, AbortedDocumentLeavesNoFile) {
  QtPrinterService printers(PdfPrinterSetting{"Report PDF", pdf_.string()});
  std::unique_ptr<PrintDocument> doc = printers.Open("");
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->Begin());
  doc->DrawText(0, 0, "never printed");
  doc->Abort();
  EXPECT_FALSE(doc->InProgress());
  EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(QtPrinterTest, UnwritablePdfFileFailsToBegin) {
  // The directory "missing" does not exist, so Begin cannot write the file and its error names the
  // path.
  QtPrinterService printers(PdfPrinterSetting{"Report PDF", (dir_ / "missing" / "r.pdf").string()});
  std::unique_ptr<PrintDocument> doc = printers.Open("Report PDF");
  ASSERT_NE(doc, nullptr);
  std::string error;
  EXPECT_FALSE(doc->Begin(&error));
  EXPECT_FALSE(doc->InProgress());
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(doc->DrawText(0, 0, "x"));
}

}  // namespace
}  // namespace cv::platform
