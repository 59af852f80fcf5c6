/*
 * Turns a Qt key event into the program's key code. Digit, letter and function-key ranges are
 * mapped by their offset from the range's first key; other keys go through a switch, and unknown
 * keys give 0.
 */
#include "key_codes.h"

#include <QKeyEvent>

namespace cv::vk {

int KeyCodeOf(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers() & Qt::KeypadModifier;
  // Keypad digits share Qt::Key_0..Key_9 with the number row and differ only in KeypadModifier, so
  // they are tested first: keypad 7 gives 96+7 = 103.
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return kNumpad0 + (key - Qt::Key_0);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return kDigit0 + (key - Qt::Key_0);
  // Qt reports letters as upper case whatever the Shift state, so "a" and "A" both give 65.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return kLetterA + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return kBackspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kEnter;
    case Qt::Key_Shift: return kShift;
    case Qt::Key_Control: return kControl;
    case Qt::Key_Alt: return kAlt;
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Space: return kSpace;
    case Qt::Key_PageUp: return kPageUp;
    case Qt::Key_PageDown: return kPageDown;
    case Qt::Key_End: return kEnd;
    case Qt::Key_Home: return kHome;
    case Qt::Key_Left: return kLeft;
    case Qt::Key_Up: return kUp;
    case Qt::Key_Right: return kRight;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Insert: return kInsert;
    case Qt::Key_Delete: return kDelete;
    // Asterisk, plus and slash have codes only on the keypad; minus and period also have
    // number-row codes.
    case Qt::Key_Asterisk: return keypad ? kMultiply : 0;
    case Qt::Key_Plus: return keypad ? kAdd : 0;
    case Qt::Key_Minus: return keypad ? kSubtract : kMinus;
    case Qt::Key_Period: return keypad ? kDecimal : kPeriod;
    case Qt::Key_Slash: return keypad ? kDivide : 0;
    default: return 0;
  }
}

}  // namespace cv::vk
