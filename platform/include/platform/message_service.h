// Message boxes.
//
// Every box the programs show goes through one MessageService: real dialogs
// in an interactive program, a log line and a scripted answer when the
// program runs without a person, and a recording double in tests. The record
// layer and the programs reach the service of the process through
// Messages(); a program installs its own at start with SetMessages().
//
// Texts use "\r" as line breaks, as the suite's messages are written.
#ifndef PLATFORM_MESSAGE_SERVICE_H
#define PLATFORM_MESSAGE_SERVICE_H

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

enum class MsgKind { Plain, Error, Information, Confirmation };
enum class MsgButtons { Ok, OkCancel, OkCancelRetry, YesNo, CancelRetry };
enum class MsgAnswer { Ok, Cancel, Retry, Yes, No };

const char* ToString(MsgKind kind);
const char* ToString(MsgButtons buttons);
const char* ToString(MsgAnswer answer);

// The button a box answers with when nobody is there to press one: the
// first button of its set (OK, Yes, or Cancel).
MsgAnswer DefaultAnswer(MsgButtons buttons);

// Whether `answer` is one of the buttons of `buttons`.
bool HasButton(MsgButtons buttons, MsgAnswer answer);

// The box's text on one line: a line break is written as the two characters
// \r or \n, and a backslash as two backslashes, so that every line reads
// back as exactly one text.
std::string OneLineText(std::string_view text);

// One line of a message log: "<kind> [<buttons>] <text> -> <answer>", e.g.
// "confirmation [yes,no] Delete the phase? -> yes". No line break.
std::string MessageLogLine(MsgKind kind, std::string_view text,
                           MsgButtons buttons, MsgAnswer answer);

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Shows one modal box and returns the button pressed.
  virtual MsgAnswer Show(MsgKind kind, std::string_view text,
                         MsgButtons buttons) = 0;
};

// The process's message service. Until a program installs one, boxes are
// written to standard error and answered with their default button.
MessageService& Messages();
// Installs `service` (borrowed; it must outlive its use). Null restores the
// standard-error service. Returns the service that was installed before.
MessageService* SetMessages(MessageService* service);

// Shorthands for the kinds the suite uses.
inline MsgAnswer ShowMessage(std::string_view text) {
  return Messages().Show(MsgKind::Plain, text, MsgButtons::Ok);
}
inline MsgAnswer ShowError(std::string_view text) {
  return Messages().Show(MsgKind::Error, text, MsgButtons::Ok);
}
inline MsgAnswer ShowInformation(std::string_view text) {
  return Messages().Show(MsgKind::Information, text, MsgButtons::Ok);
}
inline bool AskYesNo(std::string_view text) {
  return Messages().Show(MsgKind::Confirmation, text, MsgButtons::YesNo) ==
         MsgAnswer::Yes;
}
// A confirmation with Cancel and Retry: true for Retry.
inline bool AskRetryCancel(std::string_view text) {
  return Messages().Show(MsgKind::Confirmation, text, MsgButtons::CancelRetry) ==
         MsgAnswer::Retry;
}

// A box placed with its top-left corner at (x, y) in screen pixels, rather
// than where the service would put it (centred on the program's window).
// Services that show windows honour the placement; the others ignore it.
MsgAnswer ShowAt(MsgKind kind, std::string_view text, MsgButtons buttons, int x, int y);
// The placement asked for the box being shown (by ShowAt), if any.
struct BoxPlacement {
  int x;
  int y;
};
std::optional<BoxPlacement> PlacementOfBox();

// Test double: records every box and answers from a queue, then with the
// default button. Installs itself for its lifetime.
class RecordingMessages : public MessageService {
 public:
  struct Box {
    MsgKind kind;
    MsgButtons buttons;
    std::string text;
    std::optional<BoxPlacement> at;  // set when the box was placed
  };

  RecordingMessages();
  ~RecordingMessages() override;
  RecordingMessages(const RecordingMessages&) = delete;
  RecordingMessages& operator=(const RecordingMessages&) = delete;

  MsgAnswer Show(MsgKind kind, std::string_view text,
                 MsgButtons buttons) override;

  // Answers for the next boxes, in order.
  void QueueAnswer(MsgAnswer answer) { answers_.push_back(answer); }

  const std::vector<Box>& boxes() const { return boxes_; }
  // Text of the last box, or "" when none was shown.
  std::string LastText() const;
  void Clear() { boxes_.clear(); }

 private:
  std::vector<Box> boxes_;
  std::deque<MsgAnswer> answers_;
  MessageService* previous_;
};

}  // namespace cv::platform

#endif  // PLATFORM_MESSAGE_SERVICE_H
