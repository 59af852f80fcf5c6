/*
 * Shows message boxes as Qt dialogs. QtMessageBoxService::Show maps the box's kind to an icon and
 * its button set to standard buttons with a default and an escape button. It honours a position
 * given through ShowAt, then maps the pressed button back to an answer. InstallMessageService
 * installs this dialog service only when widgets can be shown and non-interactive running was not
 * asked for; otherwise it installs scripted messages.
 */
#include "platform/qt_message_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/scripted_messages.h"
#include "qt_text.h"

namespace cv::platform {

// Suite texts break lines with "\r" or "\r\n", and both become "\n"; "\r\n" is replaced first so
// that it does not turn into two breaks.
QString DialogText(std::string_view text) {
  QString out = SuiteText(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

namespace {

QMessageBox::Icon IconOf(MsgKind kind) {
  switch (kind) {
    case MsgKind::Plain: return QMessageBox::NoIcon;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Confirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton first;
  // The escape button is what Esc or closing the box answers; with Ok alone, that is Ok.
  QMessageBox::StandardButton escape;
};

ButtonSet ButtonsOf(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok:
      return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
    case MsgButtons::OkCancel:
      return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case MsgButtons::OkCancelRetry:
      return {QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry, QMessageBox::Ok,
              QMessageBox::Cancel};
    case MsgButtons::YesNo:
      return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No};
    case MsgButtons::CancelRetry:
      return {QMessageBox::Cancel | QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::Cancel};
  }
  return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
}

MsgAnswer AnswerOf(int button, MsgAnswer otherwise) {
  switch (button) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    // Used for any code that is not one of the five mapped buttons.
    default: return otherwise;
  }
}

}  // namespace

MsgAnswer QtMessageBoxService::Show(MsgKind kind, std::string_view text,
                                    MsgButtons buttons) {
  ButtonSet set = ButtonsOf(buttons);
  QMessageBox box(IconOf(kind), QGuiApplication::applicationDisplayName(), DialogText(text),
                  set.buttons, parent_);
  box.setDefaultButton(set.first);
  box.setEscapeButton(set.escape);
  // A box placed by its caller keeps its place (a dialog moved before it is
  // shown is not centred again).
  if (std::optional<BoxPlacement> at = PlacementOfBox()) box.move(at->x, at->y);
  int pressed = box.exec();
  // Any result that is not a mapped button falls back to the escape button's answer, and that in
  // turn to DefaultAnswer. With YesNo, for example, this gives No.
  return AnswerOf(pressed, AnswerOf(set.escape, DefaultAnswer(buttons)));
}

MessageService& InstallMessageService(bool gui_available) {
  // Dialogs need a QApplication; without one there is nobody to show them to.
  bool have_widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (!gui_available || !have_widgets || NonInteractiveRequested()) {
    return InstallScriptedMessages();
  }
  // A single static instance lives until the process exits, so the pointer given to SetMessages
  // stays valid.
  static QtMessageBoxService dialogs;
  SetMessages(&dialogs);
  return dialogs;
}

}  // namespace cv::platform
