#include "field_exit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

namespace cv {

FieldExitCheck::FieldExitCheck(QWidget* field, QWidget* exit_button,
                               std::function<bool()> check)
    : QObject(field), field_(field), exit_button_(exit_button), check_(std::move(check)) {
  field_->installEventFilter(this);
}

bool FieldExitCheck::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_) {
    // The press that moved the focus away from a refused field; the
    // application delivers it right after the focus change.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      qApp->removeEventFilter(this);
      QWidget* target = refused_target_;
      refused_target_ = nullptr;
      auto* receiver = qobject_cast<QWidget*>(watched);
      if (target && receiver && (receiver == target || target->isAncestorOf(receiver))) {
        return true;
      }
    }
    return false;
  }
  if (event->type() != QEvent::FocusOut) return false;
  const auto* focus = static_cast<QFocusEvent*>(event);
  // The focus leaving with the window is not leaving the field; a button
  // reached by its shortcut acts at once, and the actions that depend on
  // the field (Save) check it themselves.
  const Qt::FocusReason reason = focus->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
      reason == Qt::ShortcutFocusReason) {
    return false;
  }
  // The application already names the control taking the focus.
  QWidget* next = QApplication::focusWidget();
  if (!next || next == field_ || next == exit_button_ || next->window() != field_->window()) {
    return false;
  }
  if (check_()) return false;
  field_->setFocus(Qt::OtherFocusReason);
  if (reason == Qt::MouseFocusReason) {
    refused_target_ = next;
    qApp->installEventFilter(this);
  }
  return false;
}

}  // namespace cv
