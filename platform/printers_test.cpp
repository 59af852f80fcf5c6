/*
 * Tests the "name=path" parser on good and malformed settings. It then walks one
 * RecordingPrinterService document through opening, Begin, two pages and End.
 */
#include "platform/printers.h"

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

TEST(PdfPrinterSettingTest, NameEqualsPath) {
  struct Case {
    const char* setting;
    bool valid;
    const char* name;
    const char* path;
  } cases[] = {
      {"Report PDF=/tmp/report.pdf", true, "Report PDF", "/tmp/report.pdf"},
      {"PDF on FILE:=/tmp/a=b.pdf", true, "PDF on FILE:", "/tmp/a=b.pdf"},
      {"=/tmp/report.pdf", false, "", ""},
      {"Report PDF=", false, "", ""},
      {"Report PDF", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<PdfPrinterSetting> pdf = ParsePdfPrinterSetting(c.setting);
    ASSERT_EQ(pdf.has_value(), c.valid) << c.setting;
    if (!pdf) continue;
    EXPECT_EQ(pdf->name, c.name);
    EXPECT_EQ(pdf->path, c.path);
  }
}

TEST(RecordingPrinterTest, KeepsPagesAndRefusesUnknownPrinters) {
  RecordingPrinterService printers({"Laser on LPT1:", "Office"});
  std::string error;
  // A prefix of a printer's name is refused, and the error names what was asked for.
  EXPECT_EQ(printers.Open("Laser", &error), nullptr);
  EXPECT_NE(error.find("Laser"), std::string::npos);
  // An empty name opens the default printer, expected here to be the first in the list.
  std::unique_ptr<PrintDocument> doc = printers.Open("");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->printer_name(), "Laser on LPT1:");
  EXPECT_FALSE(doc->DrawText(0, 0, "before the document"));
  doc->SetOrientation(PageOrientation::Landscape);
  ASSERT_TRUE(doc->Begin());
  EXPECT_GT(doc->PageWidth(), doc->PageHeight());
  doc->SetFontHeight(83);
  // 10 points at 600 dpi round to 83 rows on a landscape height of 5100.
  EXPECT_EQ(doc->LinesPerPage(10), 5100 / 83);
  EXPECT_TRUE(doc->DrawText(10, 0, "line 1"));
  // Text drawn after NewPage goes to the second page.
  EXPECT_TRUE(doc->NewPage());
  EXPECT_TRUE(doc->DrawText(10, 0, "line 2"));
  EXPECT_TRUE(doc->End());
  ASSERT_EQ(printers.documents().size(), 1u);
  const auto& printed = printers.documents()[0];
  EXPECT_TRUE(printed.ended);
  ASSERT_EQ(printed.pages.size(), 2u);
  EXPECT_EQ(printed.pages[1][0].text, "line 2");
}

}  // namespace
}  // namespace cv::platform
