// The system's printers through Qt (CUPS on this system), plus the PDF
// printer of CV_PDF_PRINTER (see printers.h). Needs a QGuiApplication.
#ifndef PLATFORM_QT_PRINTERS_H
#define PLATFORM_QT_PRINTERS_H

#include <optional>

#include "platform/printers.h"

namespace cv::platform {

class QtPrinterService : public PrinterService {
 public:
  // The PDF printer is taken from the environment.
  QtPrinterService();
  // With the given PDF printer (none when nullopt).
  explicit QtPrinterService(std::optional<PdfPrinterSetting> pdf_printer);

  std::vector<std::string> PrinterNames() override;
  std::string DefaultPrinterName() override;
  std::unique_ptr<PrintDocument> Open(std::string_view name,
                                      std::string* error = nullptr) override;

 private:
  std::optional<PdfPrinterSetting> pdf_;
};

}  // namespace cv::platform

#endif  // PLATFORM_QT_PRINTERS_H
