/*
 * Tests the Qt message box service by showing real modal boxes and closing them from a zero-delay
 * timer that records what the active box shows. Text, title, icon, buttons and default button are
 * checked against the requested kind and buttons, and the answer against how the box was closed.
 * The last test checks which service InstallMessageService installs with and without
 * CV_NONINTERACTIVE, and reads back the line the scripted service logs.
 */
#include "platform/qt_message_box.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/scripted_messages.h"

namespace cv::platform {
namespace {

class QtMessageBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps references to argc and argv for its whole life; the
    // instance check lets the suites of one binary share a single application.
    static int argc = 1;
    static char name[] = "platform_qt_message_box_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Billing Generator"));
  }

  // Shows a box and lets `act` deal with it once it is up.
  MsgAnswer ShowAndAct(MsgKind kind, const char* text, MsgButtons buttons,
                       std::function<void(QMessageBox*)> act) {
    // Queued before Show blocks in the box's modal loop, so the callback fires inside that loop
    // with the box up; the reference captures hold because Show is still on the stack then.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        ADD_FAILURE() << "no box is shown";
        return;
      }
      shown_ = box;
      seen_text_ = box->text();
      seen_title_ = box->windowTitle();
      seen_icon_ = box->icon();
      seen_buttons_ = box->standardButtons();
      // Maps the default button widget back to its enum value; a box without a default records
      // NoButton.
      seen_default_ = box->defaultButton() ? box->standardButton(box->defaultButton())
                                           : QMessageBox::NoButton;
      // act must close the box, which ends the modal loop so that Show returns the answer.
      act(box);
    });
    return QtMessageBoxService().Show(kind, text, buttons);
  }

  QMessageBox* shown_ = nullptr;
  QString seen_text_, seen_title_;
  QMessageBox::Icon seen_icon_ = QMessageBox::NoIcon;
  QMessageBox::StandardButtons seen_buttons_;
  QMessageBox::StandardButton seen_default_ = QMessageBox::NoButton;
};

void Press(QMessageBox* box, QMessageBox::StandardButton button) { box->button(button)->click(); }

// The key goes through the box's own key handling, so the answer is whatever the box gives for
// Escape; the cases below expect No, Cancel or OK.
void Escape(QMessageBox* box) {
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(box, &key);
}

TEST_F(QtMessageBoxTest, ShowsTheTextWithLineBreaksAndTheKindsIcon) {
  // The two carriage returns must reach the box as newlines, leaving an empty line between the
  // paragraphs.
  MsgAnswer answer = ShowAndAct(MsgKind::Error,
                                "Unable to read the 'PhysicalName' value.\r\rPlease call Halvard, Inc.",
                                MsgButtons::Ok, [](QMessageBox* box) { Press(box, QMessageBox::Ok); });
  EXPECT_EQ(answer, MsgAnswer::Ok);
  EXPECT_EQ(seen_text_, QStringLiteral("Unable to read the 'PhysicalName' value.\n\nPlease call Halvard, Inc."));
  EXPECT_EQ(seen_title_, QStringLiteral("Billing Generator"));
  EXPECT_EQ(seen_icon_, QMessageBox::Critical);
  EXPECT_EQ(seen_buttons_, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(QtMessageBoxTest, ButtonsAndAnswers) {
  using B = QMessageBox;
  struct Case {
    MsgKind kind;
    MsgButtons buttons;
    B::StandardButtons expected_buttons;
    B::Icon icon;
    std::function<void(QMessageBox*)> act;
    MsgAnswer expected;
  } cases[] = {
      {MsgKind::Confirmation, MsgButtons::YesNo, B::Yes | B::No, B::Question,
       [](QMessageBox* b) { Press(b, B::No); }, MsgAnswer::No},
      {MsgKind::Confirmation, MsgButtons::YesNo, B::Yes | B::No, B::Question,
       [](QMessageBox* b) { Press(b, B::Yes); }, MsgAnswer::Yes},
      {MsgKind::Confirmation, MsgButtons::YesNo, B::Yes | B::No, B::Question, Escape, MsgAnswer::No},
      {MsgKind::Error, MsgButtons::OkCancelRetry, B::Ok | B::Cancel | B::Retry, B::Critical,
       [](QMessageBox* b) { Press(b, B::Retry); }, MsgAnswer::Retry},
      {MsgKind::Error, MsgButtons::OkCancelRetry, B::Ok | B::Cancel | B::Retry, B::Critical, Escape,
       MsgAnswer::Cancel},
      {MsgKind::Information, MsgButtons::OkCancel, B::Ok | B::Cancel, B::Information,
       [](QMessageBox* b) { Press(b, B::Cancel); }, MsgAnswer::Cancel},
      {MsgKind::Plain, MsgButtons::Ok, B::Ok, B::NoIcon, Escape, MsgAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToString(c.buttons));
    EXPECT_EQ(ShowAndAct(c.kind, "Text", c.buttons, c.act), c.expected);
    EXPECT_EQ(seen_buttons_, c.expected_buttons);
    EXPECT_EQ(seen_icon_, c.icon);
    // The first button is the default, as OK or Yes.
    EXPECT_EQ(seen_default_, c.buttons == MsgButtons::YesNo ? B::Yes : B::Ok);
  }
}

TEST(InstallMessageServiceTest, ScriptedWithoutAPersonOrWithoutAScreen) {
  static int argc = 1;
  static char name[] = "platform_qt_message_box_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);

  ::unsetenv("CV_NONINTERACTIVE");
  // Without CV_NONINTERACTIVE the Qt service is installed and becomes what Messages() returns.
  MessageService& dialogs = InstallMessageService(true);
  EXPECT_NE(dynamic_cast<QtMessageBoxService*>(&dialogs), nullptr);
  EXPECT_EQ(&Messages(), &dialogs);

  std::filesystem::path log = std::filesystem::temp_directory_path() / "cv_install_messages.log";
  std::filesystem::remove(log);
  ::setenv("CV_MESSAGE_LOG", log.c_str(), 1);
  ::setenv("CV_NONINTERACTIVE", "1", 1);
  MessageService& scripted = InstallMessageService(true);
  EXPECT_NE(dynamic_cast<ScriptedMessages*>(&scripted), nullptr);
  EXPECT_EQ(&Messages(), &scripted);
  // No answer script is configured, so the box takes its default and the yes/no question answers
  // yes.
  EXPECT_TRUE(AskYesNo("Go on?"));
  ::unsetenv("CV_NONINTERACTIVE");
  // Once installed, the scripted service is returned again even with the variable unset and false
  // passed.
  EXPECT_EQ(&InstallMessageService(false), &scripted);
  ::unsetenv("CV_MESSAGE_LOG");
  // Clears the current service so later tests do not reach this one.
  SetMessages(nullptr);

  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  // A log line holds the kind, the buttons in brackets, the text and the answer after an arrow.
  EXPECT_EQ(line, "confirmation [yes,no] Go on? -> yes");
  std::filesystem::remove(log);
}

}  // namespace
}  // namespace cv::platform
