// Printers for the reports.
//
// A PrinterService lists the system's printers and opens a PrintDocument on
// one of them. A document is drawn in the printer's own device units
// (pixels of its resolution) with one fixed-pitch font, line by line, page
// by page; nothing prints until End(), and Abort() prints nothing.
//
// The environment can add a printer that writes a PDF file, so that a
// printed report can be made and checked on a machine without printers:
//   CV_PDF_PRINTER="Report PDF=/tmp/report.pdf"
// (the printer's name, "=", the file's path; the file is replaced by each
// document). It is listed after the system's printers and is the default
// printer when the system has none.
#ifndef PLATFORM_PRINTERS_H
#define PLATFORM_PRINTERS_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

enum class PageOrientation { Portrait, Landscape };

class PrintDocument {
 public:
  virtual ~PrintDocument() = default;

  virtual const std::string& printer_name() const = 0;

  // Takes effect for the next Begin().
  virtual void SetOrientation(PageOrientation orientation) = 0;

  // Starts the document. False, with *error set when given, when the
  // printer cannot take it.
  virtual bool Begin(std::string* error = nullptr) = 0;
  virtual bool InProgress() const = 0;
  // Ends the current page and starts another.
  virtual bool NewPage() = 0;
  // Ends the document, which then prints. False when it could not be
  // finished.
  virtual bool End() = 0;
  // Ends the document without printing it.
  virtual void Abort() = 0;

  // Device capabilities for the current orientation, in device pixels: the
  // printable page and the resolution.
  virtual int PageWidth() const = 0;
  virtual int PageHeight() const = 0;
  virtual int DotsPerInchX() const = 0;
  virtual int DotsPerInchY() const = 0;

  // The fixed-pitch report font, given by its cell height (one line) in
  // device pixels.
  virtual void SetFontHeight(int pixels) = 0;
  virtual int FontHeight() const = 0;
  // Printed width of `text` in the current font.
  virtual int TextWidth(std::string_view text) const = 0;
  // Draws one line of text with the top of its cell at (x, y). False when
  // no document is in progress.
  virtual bool DrawText(int x, int y, std::string_view text) = 0;

  // Lines of a fixed-pitch font of `points` points that fit on one page
  // (a cell of points / 72 inches each).
  int LinesPerPage(double points) const;
};

class PrinterService {
 public:
  virtual ~PrinterService() = default;
  // The printers' names in the system's order; empty when there are none.
  virtual std::vector<std::string> PrinterNames() = 0;
  // The default printer's name, "" when there is no printer.
  virtual std::string DefaultPrinterName() = 0;
  // A document on the printer named exactly `name`, or on the default
  // printer when `name` is empty. Null, with *error set when given, when
  // there is no such printer.
  virtual std::unique_ptr<PrintDocument> Open(std::string_view name,
                                              std::string* error = nullptr) = 0;
};

// The PDF printer that CV_PDF_PRINTER asks for.
struct PdfPrinterSetting {
  std::string name;
  std::string path;
};
// Parses "Name=/path/file.pdf"; nullopt for an empty setting or one without
// a name or a path.
std::optional<PdfPrinterSetting> ParsePdfPrinterSetting(std::string_view setting);
std::optional<PdfPrinterSetting> PdfPrinterFromEnvironment();

// Printers that keep what is printed (tests of the reports). Each printer
// has a 600 dpi letter page (5100 x 6600 pixels in portrait) and a font
// whose characters are 0.6 of the cell height wide.
class RecordingPrinterService : public PrinterService {
 public:
  struct Line {
    int x;
    int y;
    std::string text;
  };
  struct Document {
    std::string printer;
    PageOrientation orientation = PageOrientation::Portrait;
    std::vector<std::vector<Line>> pages;
    bool ended = false;    // End() was called: the document printed
    bool aborted = false;
  };

  // `printers` in the system's order; the first is the default.
  explicit RecordingPrinterService(std::vector<std::string> printers)
      : printers_(std::move(printers)) {}

  std::vector<std::string> PrinterNames() override { return printers_; }
  std::string DefaultPrinterName() override {
    return printers_.empty() ? std::string() : printers_.front();
  }
  std::unique_ptr<PrintDocument> Open(std::string_view name,
                                      std::string* error = nullptr) override;

  // Every document begun, in order.
  const std::vector<Document>& documents() const { return *documents_; }

 private:
  std::vector<std::string> printers_;
  std::shared_ptr<std::vector<Document>> documents_ =
      std::make_shared<std::vector<Document>>();
};

}  // namespace cv::platform

#endif  // PLATFORM_PRINTERS_H
