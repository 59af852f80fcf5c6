// Small screen utilities the budget program's forms share.
#ifndef PHASES_SCREEN_UTILS_H
#define PHASES_SCREEN_UTILS_H

#include <QObject>
#include <QPointer>

class QWidget;

namespace cv {

class LookupCombo;
struct LookupState;

// The tag of the lookup combo whose search switch also resets the client
// lookup's range flags.
inline constexpr int kRangeResettingTag = 210;

// Sets a lookup combo's automatic drop-down, match text and incremental
// search all on or all off. For a combo tagged kRangeResettingTag it also
// clears the client-code and client-name range flags of `state` (when given).
void SetLookupSearch(LookupCombo& combo, bool on, LookupState* state = nullptr);

// The lookup combos' key filter: for Backspace, Delete, Home, End, Left and
// Right (key codes), and for a dropped key (code 0) while the combo's
// trimmed text is empty, switches the combo's search off and hides its list. True when it
// did.
bool FilterLookupKey(LookupCombo& combo, int key_code, LookupState* state = nullptr);

// Every lookup combo on `form` gets a yellow list with maroon text.
void ColourLookupCombos(QWidget& form);

// Reduces a form's window frame: no caption, border or sizing frame; of its
// buttons only the maximize button is kept.
void ApplyFormStyle(QWidget& form);

// The event a form is sent when the mouse moves onto another named control
// (a user event, 100 above the first).
inline constexpr int kHoverNoticeEvent = 1124;

// Watches the mouse over the application: whenever the control under the
// pointer has a name and is not the control remembered last, posts an event
// of type kHoverNoticeEvent to the main form and remembers the control.
class HoverNotice : public QObject {
 public:
  explicit HoverNotice(QWidget* main_form);
  ~HoverNotice() override;
  QWidget* Remembered() const { return remembered_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> main_form_;
  QPointer<QWidget> remembered_;
};

}  // namespace cv

#endif  // PHASES_SCREEN_UTILS_H
