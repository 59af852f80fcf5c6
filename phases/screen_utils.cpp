/*
 * Helpers shared by the forms. They switch a lookup combo's search features on or off together,
 * filter the combo's keys so that search turns off, colour the combo lists and reduce a form's
 * window frame. An application-wide mouse watcher posts a notice to the main form when the pointer
 * reaches a different named control.
 */
#include "screen_utils.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

#include "client_case_lookup.h"
#include "key_codes.h"
#include "lookup_combo.h"

namespace cv {

void SetLookupSearch(LookupCombo& combo, bool on, LookupState* state) {
  combo.SetAutoDropDown(on);
  combo.SetShowMatchText(on);
  combo.SetIncrementalSearch(on);
  // Range flags are cleared only for the combo carrying kRangeResettingTag, and only when a state
  // is passed.
  if (combo.Tag() == kRangeResettingTag && state) {
    state->ClientCodeRangeSet = false;
    state->ClientNameRangeSet = false;
  }
}

bool FilterLookupKey(LookupCombo& combo, int key_code, LookupState* state) {
  switch (key_code) {
    case vk::kBackspace:
    case vk::kDelete:
    case vk::kHome:
    case vk::kEnd:
    case vk::kLeft:
    case vk::kRight:
      break;
    default:
      // A key that was dropped (code 0) in an empty field.
      if (key_code != 0 || !combo.text().trimmed().isEmpty()) return false;
  }
  // Any listed key reaches here whatever the text, so Left in a filled combo turns search off,
  // while a letter key returns false and leaves the combo untouched.
  SetLookupSearch(combo, false, state);
  combo.CloseUp(false);
  return true;
}

void ColourLookupCombos(QWidget& form) {
  for (LookupCombo* combo : form.findChildren<LookupCombo*>()) {
    combo->SetListColours(QColor(Qt::yellow), QColor(0x80, 0x00, 0x00));
    combo->update();
  }
}

void ApplyFormStyle(QWidget& form) {
  const Qt::WindowFlags flags = form.windowFlags();
  // Only the window-type bits survive, so every other hint is dropped before the frameless and
  // customize hints are added.
  Qt::WindowFlags reduced = (flags & Qt::WindowType_Mask) | Qt::FramelessWindowHint | Qt::CustomizeWindowHint;
  if (flags & Qt::WindowMaximizeButtonHint) reduced |= Qt::WindowMaximizeButtonHint;
  form.setWindowFlags(reduced);
}

HoverNotice::HoverNotice(QWidget* main_form) : main_form_(main_form) { qApp->installEventFilter(this); }

HoverNotice::~HoverNotice() { qApp->removeEventFilter(this); }

bool HoverNotice::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (!under) under = qobject_cast<QWidget*>(watched);
    if (under && !under->objectName().isEmpty() && under != remembered_ && main_form_) {
      remembered_ = under;
      // The event is posted, so the main form handles it later, and Qt takes ownership of it.
      QCoreApplication::postEvent(main_form_, new QEvent(static_cast<QEvent::Type>(kHoverNoticeEvent)));
    }
  }
  // This always defers to the base filter, so the event is never swallowed.
  return QObject::eventFilter(watched, event);
}

}  // namespace cv
