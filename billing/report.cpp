/*
 * Writes the billing report's page headings and parameter block to either a text file, where a
 * position counts lines, or a printer document, where a position is in device units; both sit
 * behind ReportDestination. BillingReport keeps the current position and page number, starts its
 * destination lazily in EnsureReportStarted (which prints the first heading and the parameter
 * block), breaks pages through CheckPageBreak, and ends with EndReport and CloseReport. The free
 * functions build the fixed-width pieces: the title, the shortened workstation name, the pre-bill
 * file name and the three-column matter list.
 */
#include "billing/report.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "billing/fixed_text.h"
#include "platform/files.h"
#include "platform/printers.h"
#include "records/abort.h"
#include "records/dates.h"
#include "records/printer_list.h"
#include "records/workstation_names.h"

namespace cv {
namespace {

using fixed_text::Chars;
using fixed_text::Left;
using fixed_text::LeftCut;

// Only spaces are trimmed; an empty or all-space text gives an empty string.
std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Local time as HH:MM:SS; the 16-byte buffer holds its 8 characters and the terminator.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// --- The report file ------------------------------------------------------

class FileReport : public ReportDestination {
 public:
  FileReport(std::string file_name, int page_length)
      : file_name_(std::move(file_name)), page_length_(page_length) {}

  bool Start(std::string* error) override {
    // An existing file is truncated; binary mode writes each '\n' as it is.
    out_.open(platform::ResolvePath(file_name_),
              std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out_.is_open()) {
      if (error) *error = "The report file " + file_name_ + " cannot be created.";
      return false;
    }
    return true;
  }
  bool InProgress() const override { return out_.is_open(); }

  // The position is ignored because file lines are only ever appended in order.
  void PrintLine(int /*position*/, std::string_view text) override {
    if (!out_.is_open()) {
      throw Abort("The report file " + file_name_ + " is not open.");
    }
    out_ << text << '\n';
    if (!out_) throw Abort("Unable to write the report file " + file_name_ + ".");
  }
  // Pads the page with blank lines up to its length: at position 60 of a 66-line page it writes 6;
  // at or past the length it writes none.
  void EndPage(int position) override {
    for (; position < page_length_; ++position) PrintLine(position, "");
  }

  void Finish() override {
    if (out_.is_open()) out_.flush();
  }
  void Close() override {
    if (out_.is_open()) out_.close();
  }

  // With a line height of 1, positions count lines and the page limit is the page length.
  int LineHeight() const override { return 1; }
  int PageLimit() const override { return page_length_; }

 private:
  std::string file_name_;
  int page_length_;
  std::ofstream out_;
};

// --- The printed report ---------------------------------------------------

// Lines of a page the printer's line height is measured for.
constexpr int kPrinterLinesPerPage = 64;

class PrinterReport : public ReportDestination {
 public:
  PrinterReport(platform::PrinterService& printers, std::string printer,
                char print_size, int page_length)
      : printers_(printers),
        printer_(std::move(printer)),
        print_size_(print_size),
        page_length_(page_length) {}

  bool Start(std::string* error) override {
    doc_ = OpenReportPrinter(error);
    if (!doc_) return false;
    // Print size 'R' gives portrait; every other value gives landscape.
    doc_->SetOrientation(print_size_ == 'R'
                             ? platform::PageOrientation::Portrait
                             : platform::PageOrientation::Landscape);
    if (!doc_->Begin(error)) {
      // The document is dropped after a failed Begin so InProgress reports false.
      doc_.reset();
      return false;
    }

    const int page_height = doc_->PageHeight();
    line_height_ = page_height / kPrinterLinesPerPage;
    if (page_length_ > kPrinterLinesPerPage) page_length_ = kPrinterLinesPerPage;
    const int64_t limit = int64_t{page_length_} * line_height_;
    // The line height is a 64th of the page; the page length is clamped to 64 lines and the limit
    // to the page height, with int64 keeping the product from overflowing. Example: a 6600-unit
    // page gives lines of 103, and 60 lines a limit of 6180.
    page_limit_ = limit > page_height ? page_height : static_cast<int>(limit);

    // The cell height of a 12-point (portrait) or 10-point font, rounded as
    // a multiply-divide rounds; never much taller than a line.
    const int points = print_size_ == 'R' ? 12 : 10;
    // Adding 36 before dividing by 72 rounds to the nearest unit: 12 points at 300 dpi give (3600
    // + 36) / 72 = 50.
    int font = static_cast<int>(
        (int64_t{doc_->DotsPerInchY()} * points + 36) / 72);
    // A font more than 9 units taller than a line is replaced by the line height itself.
    if (font > line_height_ + 9) font = line_height_;
    doc_->SetFontHeight(font);
    // Smaller until the widest line and a margin fit across the page.
    while (font > 1 &&
           doc_->PageWidth() < doc_->TextWidth("A") * (kReportLineWidth + 2)) {
      doc_->SetFontHeight(--font);
    }
    left_margin_ = 2 * doc_->TextWidth("A");
    return true;
  }
  bool InProgress() const override { return doc_ && doc_->InProgress(); }

  // The position is the line's vertical coordinate in the document's units.
  void PrintLine(int position, std::string_view text) override {
    if (!InProgress() || !doc_->DrawText(left_margin_, position, text)) {
      throw Abort("The billing report is not being printed.");
    }
  }
  // The printer starts a new page itself, so the position is not needed.
  void EndPage(int /*position*/) override {
    if (!InProgress() || !doc_->NewPage()) {
      throw Abort("The billing report is not being printed.");
    }
  }

  void Finish() override {
    if (InProgress() && !doc_->End()) {
      throw Abort("The billing report could not be printed on " +
                  doc_->printer_name() + ".");
    }
  }
  // A document still in progress is aborted, so a report that EndReport did not finish is never
  // sent to print.
  void Close() override {
    if (InProgress()) doc_->Abort();
  }

  int LineHeight() const override { return line_height_; }
  int PageLimit() const override { return page_limit_; }

 private:
  // The printer whose listed name is the report printer's, else the
  // default printer.
  std::unique_ptr<platform::PrintDocument> OpenReportPrinter(std::string* error) {
    // The listed names and the service's printer names are matched by index. When the matching
    // printer does not open, the search stops and the default printer is opened, which alone
    // reports an error.
    BuildPrinterList(printers_);
    const std::vector<std::string>* listed = PrinterList();
    if (listed) {
      const std::vector<std::string> names = printers_.PrinterNames();
      for (size_t i = 0; i < listed->size() && i < names.size(); ++i) {
        if ((*listed)[i] != printer_) continue;
        if (auto doc = printers_.Open(names[i])) return doc;
        break;
      }
    }
    return printers_.Open("", error);
  }

  platform::PrinterService& printers_;
  std::string printer_;
  char print_size_;
  int page_length_;
  std::unique_ptr<platform::PrintDocument> doc_;
  int line_height_ = 1;
  int page_limit_ = 0;
  int left_margin_ = 0;
};

}  // namespace

std::unique_ptr<ReportDestination> MakeFileReport(std::string file_name,
                                                  int page_length) {
  return std::make_unique<FileReport>(std::move(file_name), page_length);
}

std::unique_ptr<ReportDestination> MakePrinterReport(
    platform::PrinterService& printers, std::string printer, char print_size,
    int page_length) {
  return std::make_unique<PrinterReport>(printers, std::move(printer),
                                         print_size, page_length);
}

// A file report needs no printer service; a printed one without a service throws
// std::invalid_argument.
std::unique_ptr<ReportDestination> MakeReportDestination(
    const ReportSettings& settings, platform::PrinterService* printers) {
  if (!settings.PrintToPrinter) {
    return MakeFileReport(settings.ReportFileName, settings.PageLength);
  }
  if (!printers) {
    throw std::invalid_argument("a printed report needs a printer service");
  }
  return MakePrinterReport(*printers, settings.ReportPrinter,
                           settings.PrintSize, settings.PageLength);
}

// Puts ".prebill" before the extension of the last path part: "c:\rep\bill.txt" gives
// "c:\rep\bill.prebill.txt", "report" gives "report.prebill", and ".txt", whose only dot starts
// the name, gives ".txt.prebill".
std::string PreBillReportFileName(const std::string& file_name) {
  const size_t last_name = file_name.find_last_of("/\\:");
  const size_t start = last_name == std::string::npos ? 0 : last_name + 1;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot <= start) return file_name + ".prebill";
  return file_name.substr(0, dot) + ".prebill" + file_name.substr(dot);
}

// --- Pieces of the heading and the parameter block ------------------------

std::string ReportTitle(bool pre_bill) {
  return pre_bill ? "BILLING GENERATOR - PRE-BILL" : "BILLING GENERATOR";
}

// A name over 47 characters becomes its first character, ". " and the text after its first space;
// with no space the whole name follows. The result goes through LeftCut at 48.
std::string HeadingWorkstationName(const std::string& name) {
  std::string shown = name;
  if (shown.size() > 47) {
    const size_t space = shown.find(' ');
    const std::string rest =
        space == std::string::npos ? shown : shown.substr(space + 1);
    shown = shown.substr(0, 1) + ". " + rest;
  }
  return LeftCut(shown, 48);
}

std::vector<std::string> MatterListItems(const std::vector<std::string>& list,
                                         int list_key_length) {
  std::vector<std::string> items;
  // Only a key length of 14 produces items; any other length gives an empty list.
  if (list_key_length != 14) return items;
  for (const std::string& entry : list) {
    const std::string marker = Chars(entry, 15, 1);
    if (marker == "^") continue;  // a further case of an expanded client
    const std::string client = Trim(Chars(entry, 1, 7));
    // A "+" marker lists the whole client as "CLIENT-  (All)"; otherwise the matter code is
    // trimmed and joined to the client with "-".
    const std::string matter = marker == "+"
                                   ? client + "-  (All)"
                                   : client + "-" + Trim(Chars(entry, 8, 7));
    items.push_back(Left(matter, 15) + "     " + Left(Chars(entry, 40, 17), 17));
  }
  return items;
}

std::vector<std::string> MatterListLines(const std::vector<std::string>& list,
                                         int list_key_length) {
  std::vector<std::string> items = MatterListItems(list, list_key_length);
  while (items.size() % 3 != 0) items.push_back(std::string(34, ' '));
  std::vector<std::string> lines;
  for (size_t i = 0; i < items.size(); i += 3) {
    // Each line holds three items of code (15), two spaces and text (32, 32 and 17 wide), 132
    // characters in all.
    lines.push_back(Left(Chars(items[i], 1, 15), 15) + "  " +
                    Left(Chars(items[i], 21, 17), 32) +
                    Left(Chars(items[i + 1], 1, 15), 15) + "  " +
                    Left(Chars(items[i + 1], 21, 17), 32) +
                    Left(Chars(items[i + 2], 1, 15), 15) + "  " +
                    Left(Chars(items[i + 2], 21, 17), 17));
  }
  return lines;
}

// --- The report -------------------------------------------------------------

BillingReport::BillingReport(ReportSettings settings,
                             std::unique_ptr<ReportDestination> destination)
    : settings_(std::move(settings)),
      destination_(std::move(destination)),
      time_text_(LocalTimeText) {}

// A destructor must not throw, so any exception from closing the destination is swallowed.
BillingReport::~BillingReport() {
  try {
    CloseReport();
  } catch (...) {
  }
}

// After the first success it returns true at once. A destination already in progress is taken over
// without printing headings; a failed Start or a std::exception while printing them returns false
// and leaves report_started_ unset, so the next call tries again.
bool BillingReport::EnsureReportStarted() {
  if (report_started_) return true;
  if (!destination_->InProgress()) {
    try {
      line_position_ = 0;
      std::string error;
      if (!destination_->Start(&error)) return false;
      PrintParameterHeader();
    } catch (const std::exception&) {
      return false;
    }
  }
  report_started_ = true;
  return true;
}

void BillingReport::PrintReportLine(std::string_view text) {
  destination_->PrintLine(line_position_, text);
  // The position advances by one line for a file and by the measured line height in device units
  // for a printer.
  line_position_ += destination_->LineHeight();
}

void BillingReport::PrintBlankLine() { PrintReportLine(""); }

// Breaks when n more lines would pass the page limit less kReportBottomMargin lines; the caller
// then prints the page heading. Line position restarts at 0 on the new page.
bool BillingReport::CheckPageBreak(int n) {
  const int line = destination_->LineHeight();
  if (line_position_ + n * line <=
      destination_->PageLimit() - kReportBottomMargin * line) {
    return false;
  }
  destination_->EndPage(line_position_);
  line_position_ = 0;
  return true;
}

void BillingReport::PrintPageHeader() {
  // The page number counts up before printing, so the first page is page 1.
  ++page_number_;
  // The title and the space after it keep the page number where it is.
  PrintReportLine("Printed on " + Left(settings_.RunDateText, 8) + " at " +
                  Left(time_text_(), 34) + Left(ReportTitle(settings_.PreBill), 61) +
                  "page " + Left(std::to_string(page_number_), 10));
  // Looked up for every heading, so that every page shows the name.
  const std::string name =
      settings_.ProgramDir.empty()
          ? WorkstationName(settings_.StationId)
          : WorkstationName(settings_.StationId, settings_.ProgramDir);
  heading_name_ = HeadingWorkstationName(name);
  // The heading name is padded to 48 characters and followed by 17 dashes.
  PrintReportLine("WSID: " + settings_.StationId + " " + heading_name_ +
                  std::string(17, '-'));
  PrintBlankLine();
}

void BillingReport::PrintParameterHeader() {
  PrintPageHeader();
  if (settings_.ListRun) {
    PrintListParameters();
  } else {
    PrintRangeParameters();
  }
  PrintBlankLine();
}

void BillingReport::PrintRangeParameters() {
  const ReportSettings& s = settings_;
  // An attorney's name is shown, cut to 36 characters, only when the attorney's code is not blank.
  const std::string responsible =
      IsBlank(s.ResponsibleAttorney) ? "All" : s.ResponsibleAttorneyName.substr(
                                                   0, 36);
  const std::string client =
      IsBlank(s.ClientAttorney) ? "All" : s.ClientAttorneyName.substr(0, 36);
  PrintReportLine("Client/case code (beginning):  " + Left(s.RangeStart, 20) +
                  "         RA1  " + Left(responsible, 36));
  PrintReportLine("Client/case code (ending):     " + Left(s.RangeEnd, 20) +
                  "         CCA  " + Left(client, 36));
  PrintReportLine("Transaction date (starting):   " +
                  Left(FileDateToLongDisplay(s.StartTranDate, true), 8));
  PrintReportLine("Transaction date (ending):     " +
                  Left(FileDateToLongDisplay(s.EndTranDate, true), 8));

  // The bill cycle codes as the run reads them: a leading "-" excludes.
  std::string codes = Trim(s.BCC);
  // Example: "-AB" prints "BCC's to exclude:" with "AB"; "-" alone excludes "All".
  const bool exclude = !codes.empty() && codes.front() == '-';
  if (exclude) codes.erase(0, 1);
  const std::string shown = IsBlank(codes) ? "All" : codes;
  PrintReportLine(exclude ? "BCC's to exclude:              " + Left(shown, 11)
                          : "BCC's to include:              " + Left(shown, 12));

  if (s.GroupFilterOn) {
    PrintReportLine("Group Code:                    " + Left(s.GroupCodeFilter, 2));
  }
  PrintReportLine("Types to bill:                 " + Left(s.TypesText, 99));
  PrintBlankLine();
  PrintReportLine(
      "      Type       Client-Case     Run      Cut-off   Grp          Inv #");
}

void BillingReport::PrintListParameters() {
  const std::string list =
      "List: " + settings_.ListFileName.substr(0, settings_.ListFileName.find(';'));
  PrintReportLine(list);
  std::string kind;
  // The kind comes from the last character of the shown line; the "List: " prefix means the line
  // is never empty. An unknown last character repeats the whole line as the kind.
  switch (list.back()) {
    case 'A':
      kind = "Alternate Id";
      break;
    case 'C':
      kind = "Client/Case Code";
      break;
    case 'S':
      kind = "Case Suffix";
      break;
    default:
      kind = list;
  }
  PrintReportLine(kind + " | Transaction Date Range");
  PrintBlankLine();
  PrintMatterList();
}

void BillingReport::PrintMatterList() {
  for (const std::string& line :
       MatterListLines(settings_.MatterList, settings_.ListKeyLength)) {
    // Room for three lines is kept before each line; a new page gets the page heading again, not
    // the parameter block.
    if (CheckPageBreak(3)) PrintPageHeader();
    PrintReportLine(line);
  }
  PrintBlankLine();
}

// True only while the destination is in progress, that is, started and not yet ended or aborted.
bool BillingReport::HasOutput() const { return destination_->InProgress(); }

void BillingReport::EndReport() { destination_->Finish(); }

void BillingReport::CloseReport() { destination_->Close(); }

}  // namespace cv
