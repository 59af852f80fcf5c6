/*
 * Holds printer helpers and a recording printer for tests. LinesPerPage turns a point size into
 * rows of device pixels, and ParsePdfPrinterSetting reads "name=path", including from
 * CV_PDF_PRINTER through PdfPrinterFromEnvironment. RecordingPrinterService hands out
 * RecordingDocuments that append documents, pages and drawn text to a vector shared with the
 * service, so the output stays inspectable after a document object is gone. A document must Begin
 * before NewPage, DrawText or End take effect.
 */
#include "platform/printers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cv::platform {

int PrintDocument::LinesPerPage(double points) const {
  // Example: 10 points at 600 dpi is 10*600/72 = 83.3, rounded to 83 rows, so a landscape page of
  // 5100 holds 61 lines. A cell of 0 or less returns 0 rather than dividing.
  int cell = static_cast<int>(std::lround(points * DotsPerInchY() / 72.0));
  return cell > 0 ? PageHeight() / cell : 0;
}

std::optional<PdfPrinterSetting> ParsePdfPrinterSetting(std::string_view setting) {
  size_t equals = setting.find('=');
  // Both name and path must be non-empty; the split is at the first '=', so the path may itself
  // contain '='.
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == setting.size()) {
    return std::nullopt;
  }
  return PdfPrinterSetting{std::string(setting.substr(0, equals)),
                           std::string(setting.substr(equals + 1))};
}

std::optional<PdfPrinterSetting> PdfPrinterFromEnvironment() {
  const char* setting = std::getenv("CV_PDF_PRINTER");
  return setting ? ParsePdfPrinterSetting(setting) : std::nullopt;
}

namespace {

class RecordingDocument : public PrintDocument {
 public:
  using Document = RecordingPrinterService::Document;

  RecordingDocument(std::string printer, std::shared_ptr<std::vector<Document>> documents)
      : printer_(std::move(printer)), documents_(std::move(documents)) {}

  const std::string& printer_name() const override { return printer_; }
  void SetOrientation(PageOrientation orientation) override { orientation_ = orientation; }

  bool Begin(std::string* error) override {
    // A new Begin is allowed again after End or Abort, and it adds a new entry.
    if (index_ >= 0 && InProgress()) {
      if (error) *error = "a document is already in progress";
      return false;
    }
    // Each document starts with one empty page and is neither ended nor aborted.
    documents_->push_back(Document{printer_, orientation_, {{}}, false, false});
    // An index is kept rather than a reference, since later push_backs can reallocate the shared
    // vector.
    index_ = static_cast<int>(documents_->size()) - 1;
    return true;
  }
  bool InProgress() const override {
    return index_ >= 0 && !current().ended && !current().aborted;
  }
  bool NewPage() override {
    if (!InProgress()) return false;
    current().pages.emplace_back();
    return true;
  }
  bool End() override {
    if (!InProgress()) return false;
    current().ended = true;
    return true;
  }
  // Aborting when no document is in progress does nothing.
  void Abort() override {
    if (InProgress()) current().aborted = true;
  }

  // 8.5 by 11 inches at 600 dpi; the size follows the orientation at each call.
  int PageWidth() const override { return landscape() ? 6600 : 5100; }
  int PageHeight() const override { return landscape() ? 5100 : 6600; }
  int DotsPerInchX() const override { return 600; }
  int DotsPerInchY() const override { return 600; }

  // Kept at 1 or more.
  void SetFontHeight(int pixels) override { font_height_ = std::max(1, pixels); }
  int FontHeight() const override { return font_height_; }
  int TextWidth(std::string_view text) const override {
    // Each character is taken as 60% of the font height in whole pixels: a height of 100 gives 60
    // per character.
    return static_cast<int>(text.size()) * (font_height_ * 6 / 10);
  }
  bool DrawText(int x, int y, std::string_view text) override {
    if (!InProgress()) return false;
    current().pages.back().push_back({x, y, std::string(text)});
    return true;
  }

 private:
  bool landscape() const { return orientation_ == PageOrientation::Landscape; }
  Document& current() { return (*documents_)[index_]; }
  const Document& current() const { return (*documents_)[index_]; }

  std::string printer_;
  std::shared_ptr<std::vector<Document>> documents_;
  PageOrientation orientation_ = PageOrientation::Portrait;
  int index_ = -1;
  int font_height_ = 100;
};

}  // namespace

std::unique_ptr<PrintDocument> RecordingPrinterService::Open(std::string_view name,
                                                             std::string* error) {
  // An empty name means the default printer, and the name must match an entry in the list exactly.
  std::string chosen = name.empty() ? DefaultPrinterName() : std::string(name);
  if (chosen.empty() || std::find(printers_.begin(), printers_.end(), chosen) == printers_.end()) {
    if (error) *error = name.empty() ? "there is no printer" : "no printer is named " + chosen;
    return nullptr;
  }
  // The document shares the service's vector, so what it records shows in documents().
  return std::make_unique<RecordingDocument>(chosen, documents_);
}

}  // namespace cv::platform
