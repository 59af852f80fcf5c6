// Message boxes as Qt dialogs, and the choice of message service a program
// makes at start.
#ifndef PLATFORM_QT_MESSAGE_BOX_H
#define PLATFORM_QT_MESSAGE_BOX_H

#include <QString>
#include <string_view>

#include "platform/message_service.h"

class QWidget;

namespace cv::platform {

// Modal QMessageBox dialogs: error, information and confirmation boxes get
// their icons, a plain box none; the title is the application's display
// name; the first button is the default. Closing a box with Escape answers
// No or Cancel where the box has one, else OK. Needs a QApplication.
class QtMessageBoxService : public MessageService {
 public:
  // `parent` (borrowed, may be null) is the window the boxes are modal to.
  explicit QtMessageBoxService(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  MsgAnswer Show(MsgKind kind, std::string_view text,
                 MsgButtons buttons) override;

 private:
  QWidget* parent_;
};

// A box's text for the dialog: "\r\n" and "\r" become line breaks.
QString DialogText(std::string_view text);

// Chooses the process's message service at program start and installs it
// (kept for the life of the process): scripted boxes (scripted_messages.h)
// when CV_NONINTERACTIVE=1, when there is no GUI or when no QApplication
// exists yet, Qt dialogs otherwise.
MessageService& InstallMessageService(bool gui_available);

}  // namespace cv::platform

#endif  // PLATFORM_QT_MESSAGE_BOX_H
