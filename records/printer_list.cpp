// The program-wide printer names list.
#include "records/printer_list.h"

#include <optional>

#include "platform/message_service.h"
#include "platform/printers.h"

namespace cv {
namespace {

// A function-local static, so the list is made on first use. An empty optional means not yet
// built, which is distinct from a built but empty list.
std::optional<std::vector<std::string>>& List() {
  static std::optional<std::vector<std::string>> list;
  return list;
}

}  // namespace

std::string ListedPrinterName(const std::string& name) {
  const std::size_t on = name.find(" on ");
  // The on >= 1 check ignores a " on " at index 0. Only the first occurrence is searched, so " on
  // X on Y" stays whole and "A on B on C" becomes "A".
  if (on != std::string::npos && on >= 1) return name.substr(0, on);
  return name;
}

void BuildPrinterList(platform::PrinterService& printers) {
  if (List().has_value()) return;
  // The list is emplaced before the system is asked, so with no printers it still exists as empty.
  // The warning then appears once until DiscardPrinterList resets it.
  List().emplace();
  const std::vector<std::string> names = printers.PrinterNames();
  if (names.empty()) {
    platform::ShowMessage(
        "You have no windows printers!\r\rYou must have at least one windows "
        "printer in order to print CORVANTA reports.");
    return;
  }
  for (const std::string& name : names) {
    List()->push_back(ListedPrinterName(name));
  }
}

const std::vector<std::string>* PrinterList() {
  // Returns nullptr until BuildPrinterList has run at least once since the last discard.
  return List().has_value() ? &*List() : nullptr;
}

void DiscardPrinterList() { List().reset(); }

}  // namespace cv
