// Keyboard key codes, as the budget program's key rules are written: one
// number per key of the keyboard, whatever the Shift state (letters are
// their upper-case codes, digits of the number row 48 to 57, the keypad
// digits 96 to 105, the function keys from 112). Qt's keys are mapped to
// them here, once.
#ifndef PHASES_KEY_CODES_H
#define PHASES_KEY_CODES_H

class QKeyEvent;

namespace cv::vk {

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kShift = 16;
inline constexpr int kControl = 17;
inline constexpr int kAlt = 18;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kPageUp = 33;
inline constexpr int kPageDown = 34;
inline constexpr int kEnd = 35;
inline constexpr int kHome = 36;
inline constexpr int kLeft = 37;
inline constexpr int kUp = 38;
inline constexpr int kRight = 39;
inline constexpr int kDown = 40;
inline constexpr int kInsert = 45;
inline constexpr int kDelete = 46;
inline constexpr int kDigit0 = 48;
inline constexpr int kLetterA = 65;
inline constexpr int kLetterK = 75;
inline constexpr int kNumpad0 = 96;
inline constexpr int kNumpad9 = 105;
inline constexpr int kMultiply = 106;
inline constexpr int kAdd = 107;
inline constexpr int kSubtract = 109;
inline constexpr int kDecimal = 110;
inline constexpr int kDivide = 111;
inline constexpr int kF1 = 112;
inline constexpr int kMinus = 189;
inline constexpr int kPeriod = 190;

// The key code of a key event; 0 for keys the rules do not know.
int KeyCodeOf(const QKeyEvent& event);

}  // namespace cv::vk

#endif  // PHASES_KEY_CODES_H
