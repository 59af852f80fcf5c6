/*
 * Prints through Qt: the service lists the system printers plus an optional PDF printer and opens
 * a document by name, and the document draws fixed-pitch text with a QPainter on a QPrinter.
 * Callers open a document, may set its orientation, then call Begin, DrawText and NewPage, and
 * finish with End or Abort; drawing and paging fail outside Begin and End. Font height, sizes and
 * positions are all in printer device pixels.
 */
#include "platform/qt_printers.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

#include "qt_text.h"

namespace cv::platform {

namespace {

class QtPrintDocument : public PrintDocument {
 public:
  // A system printer by name, or the PDF printer writing to `pdf_path`.
  QtPrintDocument(std::string name, const QString& pdf_path)
      : name_(std::move(name)), printer_(QPrinter::HighResolution), pdf_path_(pdf_path) {
    // An empty PDF path selects the named system printer; otherwise output goes to the PDF file at
    // a fixed 600 dots per inch.
    if (pdf_path.isEmpty()) {
      printer_.setPrinterName(QString::fromStdString(name_));
    } else {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(pdf_path);
      printer_.setResolution(600);
    }
    font_.setFamily(QStringLiteral("Courier New"));
    font_.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
    font_.setFixedPitch(true);
    // Starts with 10-point lines: at 600 dpi, 600 * 10 / 72 = 83 pixels after integer division.
    SetFontHeight(DotsPerInchY() * 10 / 72);
  }

  // An unfinished document is aborted, so a partial PDF file is deleted.
  ~QtPrintDocument() override {
    if (InProgress()) Abort();
  }

  const std::string& printer_name() const override { return name_; }

  void SetOrientation(PageOrientation orientation) override {
    printer_.setPageOrientation(orientation == PageOrientation::Landscape
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
  }

  bool Begin(std::string* error) override {
    if (painter_.isActive()) {
      if (error) *error = "a document is already in progress";
      return false;
    }
    if (!painter_.begin(&printer_)) {
      if (error) {
        *error = pdf_path_.isEmpty() ? "printer " + name_ + " cannot start a document"
                                     : "cannot write " + pdf_path_.toStdString();
      }
      return false;
    }
    // Set on each Begin because beginning on a device resets the painter's state.
    painter_.setFont(font_);
    painter_.setPen(Qt::black);
    return true;
  }

  bool InProgress() const override { return painter_.isActive(); }

  bool NewPage() override { return InProgress() && printer_.newPage(); }

  bool End() override { return InProgress() && painter_.end(); }

  // For a PDF, ending the painter closes the file, which is then removed so no partial file
  // remains; for a system printer the job is aborted first and the painter ended if it is still
  // active.
  void Abort() override {
    if (!InProgress()) return;
    if (pdf_path_.isEmpty()) {
      printer_.abort();
      if (painter_.isActive()) painter_.end();
    } else {
      painter_.end();
      QFile::remove(pdf_path_);
    }
  }

  int PageWidth() const override { return printer_.width(); }
  int PageHeight() const override { return printer_.height(); }
  int DotsPerInchX() const override { return printer_.logicalDpiX(); }
  int DotsPerInchY() const override { return printer_.logicalDpiY(); }

  void SetFontHeight(int pixels) override {
    font_height_ = std::max(1, pixels);
    // Qt sizes a font by its em; find the size whose line (cell) is
    // font_height_ pixels high.
    font_.setPixelSize(font_height_);
    QFontMetrics metrics(font_, &printer_);
    if (metrics.height() > 0) {
      // Line height grows about in proportion to the em, so the em is scaled by wanted over
      // measured height: asking 83 pixels when an 83-pixel em measures 94 gives round(83 * 83 /
      // 94) = 73. It is computed in double so it rounds rather than truncates; a zero measured
      // height keeps the first size.
      int em = static_cast<int>(std::lround(1.0 * font_height_ * font_height_ / metrics.height()));
      font_.setPixelSize(std::max(1, em));
    }
    // A running document picks up the new size at once.
    if (painter_.isActive()) painter_.setFont(font_);
  }

  int FontHeight() const override { return font_height_; }

  // Measured with the printer's metrics, so widths compare directly with PageWidth.
  int TextWidth(std::string_view text) const override {
    return QFontMetrics(font_, &printer_).horizontalAdvance(SuiteText(text));
  }

  bool DrawText(int x, int y, std::string_view text) override {
    if (!InProgress()) return false;
    QFontMetrics metrics(font_, &printer_);
    // y is the top of the line and QPainter draws at the baseline, so the ascent is added.
    painter_.drawText(x, y + metrics.ascent(), SuiteText(text));
    return true;
  }

 private:
  std::string name_;
  QPrinter printer_;
  QString pdf_path_;
  QPainter painter_;
  QFont font_;
  int font_height_ = 1;
};

}  // namespace

QtPrinterService::QtPrinterService() : pdf_(PdfPrinterFromEnvironment()) {}

QtPrinterService::QtPrinterService(std::optional<PdfPrinterSetting> pdf_printer)
    : pdf_(std::move(pdf_printer)) {}

std::vector<std::string> QtPrinterService::PrinterNames() {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    names.push_back(name.toStdString());
  }
  // The PDF printer is listed after the system printers.
  if (pdf_) names.push_back(pdf_->name);
  return names;
}

// Prefers the system default, then the PDF printer, then the first system printer, else an empty
// string.
std::string QtPrinterService::DefaultPrinterName() {
  QString system = QPrinterInfo::defaultPrinterName();
  if (!system.isEmpty()) return system.toStdString();
  if (pdf_) return pdf_->name;
  // A system without a marked default uses its first printer.
  QStringList names = QPrinterInfo::availablePrinterNames();
  return names.isEmpty() ? std::string() : names.front().toStdString();
}

std::unique_ptr<PrintDocument> QtPrinterService::Open(std::string_view name,
                                                      std::string* error) {
  std::string chosen = name.empty() ? DefaultPrinterName() : std::string(name);
  if (chosen.empty()) {
    if (error) *error = "there is no printer";
    return nullptr;
  }
  // Checked before the system names, so a PDF printer wins over a system printer of the same name.
  if (pdf_ && chosen == pdf_->name) {
    return std::make_unique<QtPrintDocument>(chosen, QString::fromStdString(pdf_->path));
  }
  // Unknown names are rejected here rather than later at Begin.
  if (!QPrinterInfo::availablePrinterNames().contains(QString::fromStdString(chosen))) {
    if (error) *error = "no printer is named " + chosen;
    return nullptr;
  }
  return std::make_unique<QtPrintDocument>(chosen, QString());
}

}  // namespace cv::platform
