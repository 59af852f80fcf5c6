// The billing generator's list of printer names.
//
// Built at most once per run from the system's printers, in the system's
// order. A name is cut before " on " when that text occurs at its second
// character or later ("Laser on LPT1:" is listed as "Laser"). The report
// printer selection looks printers up by these names.
#ifndef RECORDS_PRINTER_LIST_H
#define RECORDS_PRINTER_LIST_H

#include <string>
#include <vector>

namespace cv {

namespace platform {
class PrinterService;
}

// The listed form of printer name `name`.
std::string ListedPrinterName(const std::string& name);

// Fills the list from `printers` unless it exists already. Without printers
// it shows "You have no windows printers!\r\rYou must have at least one
// windows printer in order to print CORVANTA reports." (a plain message) and
// the list stays empty, so the message comes once per run.
void BuildPrinterList(platform::PrinterService& printers);

// The list, or null before BuildPrinterList.
const std::vector<std::string>* PrinterList();

// Drops the list, so that the next BuildPrinterList builds it again (tests).
void DiscardPrinterList();

}  // namespace cv

#endif  // RECORDS_PRINTER_LIST_H
