// The group budget dialog as a window (offscreen), driven by key and mouse
// events while it runs modally.
#include "group_budget_dialog.h"

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/message_service.h"

namespace cv {
namespace {

QApplication& DialogApp() {
  static int argc = 1;
  static char name[] = "vellum_group_budget_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? static_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

const QStringList kItems = {"AB Appeals - briefing and argument", "CO Corporate and commercial",
                            "LT Litigation"};

class GroupBudgetDialogTest : public ::testing::Test {
 protected:
  // Shows the dialog for a phase of group code `code` budgeted in `label`
  // ("Hours" or "Dollars") with `amount`; `act` works it, then it is left
  // by Exit if still open.
  std::optional<GroupBudget> Run(const QString& code, const QString& amount,
                                 const QString& label,
                                 const std::function<void()>& act) {
    QString description;
    for (const QString& item : kItems) {
      if (item.left(2) == code) description = item.mid(3);
    }
    dialog_.Prepare(kItems, code, description, amount, label);
    bool acted = false;
    QTimer::singleShot(0, &dialog_, [&] {
      acted = true;
      EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
      act();
      if (dialog_.isVisible()) QTest::mouseClick(dialog_.ExitBitBtn, Qt::LeftButton);
    });
    std::optional<GroupBudget> result = dialog_.Edit();
    EXPECT_TRUE(acted);
    EXPECT_EQ(dialog_.GroupBudgetSaved(), result.has_value());
    return result;
  }
  void SetAmount(const QString& text) {
    dialog_.ModHoursDollarsEdit->setFocus(Qt::TabFocusReason);
    dialog_.ModHoursDollarsEdit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(dialog_.ModHoursDollarsEdit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(dialog_.ModHoursDollarsEdit, text);
    }
  }
  void SetCode(const QString& text) {
    dialog_.ComboBoxModGroupCode->setFocus(Qt::TabFocusReason);
    dialog_.ComboBoxModGroupCode->lineEdit()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(dialog_.ComboBoxModGroupCode, Qt::Key_Delete);
    } else {
      QTest::keyClicks(dialog_.ComboBoxModGroupCode, text);
    }
  }
  void Save() { QTest::mouseClick(dialog_.BitBtnSave, Qt::LeftButton); }

  // The application exists before the dialog is made.
  struct AppFirst {
    AppFirst() { DialogApp(); }
  } app_first_;
  platform::RecordingMessages messages_;
  TGrpHrsF dialog_;
};

TEST_F(GroupBudgetDialogTest, SaveChecksTheCodeAndTheAmount) {
  EXPECT_EQ(dialog_.windowTitle(), "Modifying Fee Budget Phase Record");
  struct Case {
    const char* label;
    const char* code;    // typed over the record's
    const char* amount;  // typed over the record's
    std::string message;  // "" when saved
  } cases[] = {
      {"Dollars", "CO", "", "The Dollars field must not be blank."},
      {"Hours", "CO", "  ", "The Hours field must not be blank."},
      {"Dollars", "CO", "1.5", "Only whole number values are allowed in the Dollars field."},
      {"Hours", "", "12", "A Group Code is required."},
      {"Dollars", "CO", "123456789", "The Dollars field takes at most 8 characters."},
      {"Hours", "CO", "123456", "The Hours field takes at most 5 characters."},
      {"Dollars", "CO", "12345678", ""},
      {"Hours", "CO", "-5", ""},
      {"Hours", "CO", "0", ""},
      {"Hours", "ZQ", "3", ""},  // a code not in the list is taken as typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.code + " '" + c.amount + "'");
    messages_.Clear();
    const std::optional<GroupBudget> result = Run("LT", "7", c.label, [&] {
      SetCode(c.code);
      SetAmount(c.amount);
      Save();
    });
    if (c.message.empty()) {
      EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->GroupCode, c.code);
      EXPECT_EQ(result->Amount, c.amount);
    } else {
      // One message, also when Save's click is what left the amount.
      ASSERT_EQ(messages_.boxes().size(), 1u) << messages_.LastText();
      EXPECT_EQ(messages_.LastText(), c.message);
      EXPECT_FALSE(result.has_value());
    }
  }
}

TEST_F(GroupBudgetDialogTest, LeavingTheAmountAndPickingFromTheList) {
  std::optional<GroupBudget> result = Run("CO", "500", "Dollars", [&] {
    EXPECT_EQ(dialog_.LabelModGroup->text(), "Corporate and commercial");
    SetAmount("5x");
    QTest::keyClick(dialog_.ModHoursDollarsEdit, Qt::Key_Tab);
    EXPECT_EQ(messages_.LastText(),
              "Only whole number values are allowed in the Dollars field.");
    EXPECT_EQ(QApplication::focusWidget(), dialog_.ModHoursDollarsEdit);
    // Leaving for Exit is not checked.
    messages_.Clear();
    QTest::mouseClick(dialog_.ExitBitBtn, Qt::LeftButton);
    EXPECT_TRUE(messages_.boxes().empty());
  });
  EXPECT_FALSE(result.has_value());

  result = Run("CO", "500", "Dollars", [&] {
    // A pick from the list keeps the code and shows the description.
    QComboBox* combo = dialog_.ComboBoxModGroupCode;
    combo->setFocus(Qt::TabFocusReason);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    const QModelIndex litigation = combo->model()->index(2, 0);
    list->setCurrentIndex(litigation);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(combo->currentText(), "LT");
    EXPECT_EQ(dialog_.LabelModGroup->text(), "Litigation");
    Save();
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->GroupCode, "LT");
  EXPECT_EQ(result->Amount, "500");
}

}  // namespace
}  // namespace cv
