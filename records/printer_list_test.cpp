// The printer names list from a recording printer service.
#include "records/printer_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "platform/printers.h"

namespace cv {
namespace {

using platform::MsgButtons;
using platform::MsgKind;
using platform::RecordingPrinterService;

const char kNoPrinters[] =
    "You have no windows printers!\r\rYou must have at least one windows "
    "printer in order to print CORVANTA reports.";

// The list is static program-wide state, so each test discards it before and after to keep one
// test's list from reaching the next.
class PrinterListTest : public ::testing::Test {
 protected:
  void SetUp() override { DiscardPrinterList(); }
  void TearDown() override { DiscardPrinterList(); }
  // The tests expect boxes shown through platform::ShowMessage to appear in messages_.boxes().
  platform::RecordingMessages messages_;
};

// These cases pin the rule: only the first " on " counts, and only when it is not at index 0. The
// match is case-sensitive, "on" without a trailing space is kept, and an empty name maps to
// itself.
TEST(ListedPrinterNameTest, CutBeforeOnFromTheSecondCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Laser on LPT1:", "Laser"},
      {"Office Laser on \\\\SERVER\\Q1", "Office Laser"},
      {"X on Y", "X"},
      {"A on B on C", "A"},
      {"Laser on ", "Laser"},
      // Only a " on " at the very start stays, and then the name is whole.
      {" on LPT1:", " on LPT1:"},
      {" on X on Y", " on X on Y"},
      {"Laser on", "Laser on"},
      {"Lemon Printer", "Lemon Printer"},
      {"Laser ON LPT1:", "Laser ON LPT1:"},
      {"", ""},
  };
  for (const auto& [name, listed] : cases) {
    EXPECT_EQ(ListedPrinterName(name), listed) << "'" << name << "'";
  }
}

TEST_F(PrinterListTest, ListsPrintersInTheSystemsOrderOnce) {
  EXPECT_EQ(PrinterList(), nullptr);
  RecordingPrinterService printers(
      {"Laser on LPT1:", "Office Laser on \\\\SERVER\\Q1", " on top", "PDF"});
  BuildPrinterList(printers);
  ASSERT_NE(PrinterList(), nullptr);
  // " on top" stays whole because its " on " starts at index 0.
  EXPECT_EQ(*PrinterList(),
            (std::vector<std::string>{"Laser", "Office Laser", " on top", "PDF"}));

  // Built once per run: later printers do not change it.
  RecordingPrinterService other({"Other"});
  // This is a no-op because the list already has a value, so "Other" is never added.
  BuildPrinterList(other);
  EXPECT_EQ(PrinterList()->size(), 4u);
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(PrinterListTest, NoPrintersIsToldOncePerRun) {
  RecordingPrinterService none({});
  BuildPrinterList(none);
  ASSERT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(messages_.boxes()[0].kind, MsgKind::Plain);
  EXPECT_EQ(messages_.boxes()[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(messages_.boxes()[0].text, kNoPrinters);
  ASSERT_NE(PrinterList(), nullptr);
  EXPECT_TRUE(PrinterList()->empty());

  // Neither an empty service nor one with printers shows a second box or fills the list, because
  // an empty list already counts as built.
  BuildPrinterList(none);
  RecordingPrinterService some({"Laser"});
  BuildPrinterList(some);
  EXPECT_EQ(messages_.boxes().size(), 1u);
  EXPECT_TRUE(PrinterList()->empty());
}

}  // namespace
}  // namespace cv
