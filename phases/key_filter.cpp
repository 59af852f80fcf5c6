/*
 * Applies the budget program's key and mouse rules through one application-wide event filter,
 * before the controls see the events. Key presses reach KeyDown only when the target is the
 * control with the focus, so each press is handled once. KeyDown swallows some keys, passes Tab or
 * Enter in the case suffix to TabOrEnterInSuffix, and narrows a lookup table's range on the first
 * character typed. Replacement keys are posted rather than sent, so they arrive after the current
 * event has finished. An Abort thrown while handling lets the event go on unchanged.
 */
#include "key_filter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "key_codes.h"
#include "phase_editor.h"
#include "records/abort.h"

namespace cv {

namespace {

// Strips spaces only, not tabs: "  AB " gives "AB", and an all-space string gives "".
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The text of the control that has the focus ("" for controls without one).
QString TextOf(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  return {};
}

// The typed character replaces everything in such a field, so it becomes the field's first
// character.
bool EmptyOrWhollySelected(const QLineEdit* field) {
  return field->text().isEmpty() || (field->hasSelectedText() && field->selectedText() == field->text());
}

// The control keys go to: the focus of the active window, or of `w`'s
// window when none of the program's windows is active.
QWidget* FocusFor(QWidget* w) {
  // focusWidget() is null while none of the application's windows is active.
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus : w->window()->focusWidget();
}

// Posted events are queued behind the current one. The press and the release go without modifiers,
// and a null target posts nothing.
void PostKey(QWidget* to, int key) {
  if (!to) return;
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

}  // namespace

VellumKeyFilter::VellumKeyFilter(VellumState& vellum, TClientCaseLookF1& editor, std::function<void()> end_program)
    : vellum_(vellum), editor_(editor), end_program_(std::move(end_program)) {
  // Installed on the application for the filter's whole lifetime and removed in the destructor.
  qApp->installEventFilter(this);
}

VellumKeyFilter::~VellumKeyFilter() { qApp->removeEventFilter(this); }

bool VellumKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  // Only events meant for a control, once (the application also sees the
  // events of the windows on their way to the control).
  QWidget* target = qobject_cast<QWidget*>(watched);
  if (!target) return false;
  try {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (target != FocusFor(target)) return false;
        return KeyDown(target, static_cast<QKeyEvent*>(event));
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt+K acts on the release and swallows it.
        if (target == FocusFor(target) && (key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_K) {
          end_program_();
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        // The list's own press handler has already taken the row, and the list never has the
        // focus. The posted Tab then moves on from the focused control, while the release still
        // goes to the list.
        for (LookupCombo* field : {editor_.ClientCode, editor_.ClientName, editor_.CaseSuffix, editor_.AlternateID}) {
          if (field->ListWidget() && target == field->ListWidget()) {
            PostKey(FocusFor(field), Qt::Key_Tab);
            return false;
          }
        }
        if (target == editor_.AlternateID) editor_.activateWindow();
        return false;
      }
      default:
        return false;
    }
  } catch (const Abort&) {
    return false;  // the event goes on as it came
  }
}

bool VellumKeyFilter::KeyDown(QWidget* target, QKeyEvent* event) {
  int key = vk::KeyCodeOf(*event);
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // Escape is swallowed in every control.
  if (key == vk::kEscape) return true;
  // An unshifted Space typed into a field with text passes through. In an empty field it jumps to
  // the paired field, and in an empty control with no pair it is swallowed.
  if (key == vk::kSpace && !shift) {
    if (!TextOf(target).isEmpty()) return false;
    QWidget* next = nullptr;
    if (target == editor_.ClientCode) next = editor_.ClientName;
    if (target == editor_.ClientName) next = editor_.ClientCode;
    if (target == editor_.CaseSuffix) next = editor_.AlternateID;
    if (target == editor_.AlternateID) next = editor_.CaseSuffix;
    if (next) next->setFocus(Qt::TabFocusReason);
    return true;
  }
  if (key == vk::kTab || key == vk::kEnter) {
    if (shift) return false;
    // Only unshifted keys, in the case suffix, and only while NumericOrderActive; everywhere else
    // Tab and Enter go through.
    if (target == editor_.CaseSuffix && vellum_.NumericOrderActive) return TabOrEnterInSuffix();
    return false;
  }
  // Keypad digits 96..105 become 48..57, the number-row codes: keypad 3 (99) becomes 51, the
  // character "3".
  if (key >= vk::kNumpad0 && key <= vk::kNumpad9) key -= 48;
  // Codes 48 to 122 are taken as the character typed.
  if (key >= 48 && key <= 122) NarrowOnFirstCharacter(target, key);
  return false;
}

bool VellumKeyFilter::TabOrEnterInSuffix() {
  // Compares at most 7 typed characters, trimmed, with the case table's current suffix. When they
  // are equal, the key goes on as usual.
  const std::string typed = Trim(editor_.CaseSuffix->text().left(7).toStdString());
  const std::string current = Trim(editor_.dm().Case1_.FieldText("Case Suffix"));
  if (typed == current) return false;
  // State 2 lets this key through once and resets the state to 0. Otherwise the state becomes 1
  // and the key is swallowed and replaced by a posted Space and then a Tab.
  if (vellum_.SuffixKeyState == 2) {
    vellum_.SuffixKeyState = 0;
    return false;
  }
  vellum_.SuffixKeyState = 1;
  PostKey(editor_.CaseSuffix, Qt::Key_Space);
  PostKey(editor_.CaseSuffix, Qt::Key_Tab);
  return true;
}

// Works only on an open table; otherwise the range is left as it is.
void VellumKeyFilter::NarrowOnFirstCharacter(QWidget* target, int key_code) {
  const std::string typed(1, static_cast<char>(key_code));
  LookupState& state = editor_.state();
  TDM& dm = editor_.dm();
  if (target == editor_.CaseSuffix) {
    LookupCombo* field = editor_.CaseSuffix;
    if (!dm.Case1_.IsOpen()) return;
    // With key number 5, the range starts at the typed character when the field is empty or wholly
    // selected. With one character and the cursor after it, it starts at both: "A" plus "B" gives
    // "AB". Any other state leaves the range alone.
    if (dm.Case1_.KeyNumber() == 5) {
      std::string start;
      if (EmptyOrWhollySelected(field)) {
        start = typed;
      } else if (field->text().size() == 1 && field->cursorPosition() == 1) {
        start = field->text().toStdString() + typed;
      } else {
        return;
      }
      // The table moves to the first record of the new range, and the state records that a range
      // is set.
      dm.Case1_.SetRange({start, ""}, {"ZZZZZZZ", "'ZZZZZZ"});
      dm.Case1_.First();
      state.CaseRangeSet = true;
    } else if (dm.Case1_.KeyNumber() == 6 && EmptyOrWhollySelected(field)) {
      field->clear();
      state.SuffixTypeAhead.clear();
    }
    return;
  }
  // The range runs from the typed character up to the next code: "C" gives "C" to "D".
  const std::string next(1, static_cast<char>(key_code + 1));
  if (target == editor_.ClientCode && EmptyOrWhollySelected(editor_.ClientCode) && dm.Client1_.IsOpen()) {
    dm.Client1_.SetRange({typed}, {next});
    state.ClientCodeRangeSet = true;
  } else if (target == editor_.ClientName && EmptyOrWhollySelected(editor_.ClientName) && dm.Client2_.IsOpen()) {
    dm.Client2_.SetRange({typed}, {next});
    state.ClientNameRangeSet = true;
  }
}

}  // namespace cv
