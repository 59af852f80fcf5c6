// The billing generator's status window (TQuilletF) and its lock-skip
// window (TSkippedF), and the program around them: start-up when the window
// is first shown, the run when the program is idle, the completion notice
// when the window has closed.
#ifndef BILLING_QUILLET_WINDOW_H
#define BILLING_QUILLET_WINDOW_H

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "skipped.h"

namespace cv::platform {
class ScriptedMessages;
}

namespace cv {

// The window's geometry as the original gives it, at 120 pixels per inch;
// ScaleToScreen turns a length into this screen's pixels.
int ScaleToScreen(int pixels_at_120_ppi, double screen_dpi);

class TQuilletF : public QMainWindow {
  Q_OBJECT

 public:
  explicit TQuilletF(QWidget* parent = nullptr);

  // The labels by their component names ("Label1", "LabelFees" ...); null
  // for a name the window has not.
  QLabel* Label(const std::string& name) const;
  void SetStatusText(const std::string& text);
  std::string StatusText() const;

  // Called once when the window is first shown, after it painted (start-up).
  std::function<void()> on_first_show;
  // Whether the user closed the window (termination requested).
  bool TerminationRequested() const { return termination_requested_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::map<std::string, QLabel*> labels_;
  QLabel* status_panel_ = nullptr;
  QPushButton* close_button_ = nullptr;
  bool shown_ = false;
  bool termination_requested_ = false;
};

// The skipped-matters dialog ("Billing Generator Information"), hidden
// until matters were skipped at the lock limit. Its components keep their
// names (Label1, MemoCaseList, MemoInstructions, SaveBitBtn, ExitBitBtn
// ...). It only shows what it is given; the caller reopens the fee file.
class TSkippedF : public QDialog, public SkippedDialog {
  Q_OBJECT

 public:
  explicit TSkippedF(QWidget* parent = nullptr);

  // Fills the two lists and runs the dialog modally: kRerun from
  // SaveBitBtn, kExit from ExitBitBtn or when the window is closed.
  SkippedChoice Show(const std::vector<std::string>& case_lines,
                     const std::vector<std::string>& instructions) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* case_list_ = nullptr;
  QPlainTextEdit* instructions_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* exit_button_ = nullptr;
  bool case_list_scrolls_ = false;
};

// The same dialog without a person: the choice comes from the message
// script ("rerun" or "exit"; Exit when the script has none), and the
// dialog is logged with the case lines and the instructions joined by
// line breaks.
class ScriptedSkippedDialog : public SkippedDialog {
 public:
  explicit ScriptedSkippedDialog(platform::ScriptedMessages& messages) : messages_(messages) {}
  SkippedChoice Show(const std::vector<std::string>& case_lines,
                     const std::vector<std::string>& instructions) override;

 private:
  platform::ScriptedMessages& messages_;
};

}  // namespace cv

#endif  // BILLING_QUILLET_WINDOW_H
