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
#include <QStatusBar>
#include <functional>
#include <map>
#include <string>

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

// Hidden until matters have to be skipped.
class TSkippedF : public QDialog {
  Q_OBJECT

 public:
  explicit TSkippedF(QWidget* parent = nullptr);
};

}  // namespace cv

#endif  // BILLING_QUILLET_WINDOW_H
