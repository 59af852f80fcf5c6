// Checks run when the user leaves an edit field, as the budget program's
// amount fields do.
//
// The check runs when the keyboard focus moves from the field to another
// control of the same window, except to the window's Exit button; the
// focus leaving with the window (another window activated, a popup) is not
// leaving the field, and neither is a button pressed by its keyboard
// shortcut, which acts at once: an action that needs the field checked
// (Save) checks it itself. When the check refuses the text (it shows its own
// message), the focus goes back to the field, and the mouse press that took
// the focus away is not delivered, so clicking, say, Save with a wrong
// amount shows one message and saves nothing.
#ifndef PHASES_FIELD_EXIT_H
#define PHASES_FIELD_EXIT_H

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;

namespace cv {

class FieldExitCheck : public QObject {
 public:
  // `check` returns false when it refused the text. `field` and
  // `exit_button` are borrowed; the object is a child of `field`.
  FieldExitCheck(QWidget* field, QWidget* exit_button, std::function<bool()> check);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* field_;
  QPointer<QWidget> exit_button_;
  std::function<bool()> check_;
  // The control the refused focus went to by a mouse press, whose press is
  // kept from it.
  QPointer<QWidget> refused_target_;
};

}  // namespace cv

#endif  // PHASES_FIELD_EXIT_H
