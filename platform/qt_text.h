// Texts of the suite as Qt strings.
#ifndef PLATFORM_QT_TEXT_H
#define PLATFORM_QT_TEXT_H

#include <QString>
#include <QStringDecoder>
#include <string_view>

namespace cv::platform {

// The suite's texts are UTF-8, or single-byte text from older data files.
inline QString SuiteText(std::string_view text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace cv::platform

#endif  // PLATFORM_QT_TEXT_H
