/*
 * Gives message boxes a text form and a process-wide service. The ToString functions name kinds,
 * button sets and answers; DefaultAnswer and HasButton tell what a box answers without a user and
 * which answers its buttons offer; MessageLogLine joins them into one log line. Messages() returns
 * the installed service, which is a stderr writer until SetMessages installs another.
 * RecordingMessages installs itself for its lifetime and answers from a queue, and ShowAt hands a
 * screen position to the service through a file-level optional that lasts for one Show call.
 */
#include "platform/message_service.h"

#include <cstdio>

namespace cv::platform {

const char* ToString(MsgKind kind) {
  switch (kind) {
    case MsgKind::Plain: return "message";
    case MsgKind::Error: return "error";
    case MsgKind::Information: return "information";
    case MsgKind::Confirmation: return "confirmation";
  }
  // Reached only by a value outside the enumerators, for example one cast from an int.
  return "message";
}

const char* ToString(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok: return "ok";
    case MsgButtons::OkCancel: return "ok,cancel";
    case MsgButtons::OkCancelRetry: return "ok,cancel,retry";
    case MsgButtons::YesNo: return "yes,no";
    case MsgButtons::CancelRetry: return "cancel,retry";
  }
  return "ok";
}

const char* ToString(MsgAnswer answer) {
  switch (answer) {
    case MsgAnswer::Ok: return "ok";
    case MsgAnswer::Cancel: return "cancel";
    case MsgAnswer::Retry: return "retry";
    case MsgAnswer::Yes: return "yes";
    case MsgAnswer::No: return "no";
  }
  return "ok";
}

// The first button of each set: Yes for YesNo, Cancel for CancelRetry, Ok for the three sets that
// start with Ok.
MsgAnswer DefaultAnswer(MsgButtons buttons) {
  if (buttons == MsgButtons::YesNo) return MsgAnswer::Yes;
  if (buttons == MsgButtons::CancelRetry) return MsgAnswer::Cancel;
  return MsgAnswer::Ok;
}

bool HasButton(MsgButtons buttons, MsgAnswer answer) {
  switch (buttons) {
    case MsgButtons::Ok:
      return answer == MsgAnswer::Ok;
    case MsgButtons::OkCancel:
      return answer == MsgAnswer::Ok || answer == MsgAnswer::Cancel;
    case MsgButtons::OkCancelRetry:
      return answer == MsgAnswer::Ok || answer == MsgAnswer::Cancel ||
             answer == MsgAnswer::Retry;
    case MsgButtons::YesNo:
      return answer == MsgAnswer::Yes || answer == MsgAnswer::No;
    case MsgButtons::CancelRetry:
      return answer == MsgAnswer::Cancel || answer == MsgAnswer::Retry;
  }
  return false;
}

// Backslashes are doubled first, so that a literal backslash-n in the text stays distinct from an
// escaped line break. Example: "a\nb" becomes the four characters a, backslash, n, b.
std::string OneLineText(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\\') line += "\\\\";
    else if (c == '\r') line += "\\r";
    else if (c == '\n') line += "\\n";
    else line += c;
  }
  return line;
}

// Example: Error, OkCancel, "Disk full", Cancel gives "error [ok,cancel] Disk full -> cancel".
std::string MessageLogLine(MsgKind kind, std::string_view text,
                           MsgButtons buttons, MsgAnswer answer) {
  return std::string(ToString(kind)) + " [" + ToString(buttons) + "] " +
         OneLineText(text) + " -> " + ToString(answer);
}

namespace {

// Writes each box as one line with its line breaks shown as "\r", and
// answers with the default button.
class StderrMessages : public MessageService {
 public:
  MsgAnswer Show(MsgKind kind, std::string_view text,
                 MsgButtons buttons) override {
    MsgAnswer answer = DefaultAnswer(buttons);
    std::fprintf(stderr, "%s\n", MessageLogLine(kind, text, buttons, answer).c_str());
    return answer;
  }
};

StderrMessages g_stderr_messages;
// Never null: SetMessages replaces null with the stderr service.
MessageService* g_messages = &g_stderr_messages;

}  // namespace

MessageService& Messages() { return *g_messages; }

MessageService* SetMessages(MessageService* service) {
  MessageService* previous = g_messages;
  // The returned previous service can be passed back to SetMessages to restore it.
  g_messages = service ? service : &g_stderr_messages;
  return previous;
}

// The previous service is kept and restored on destruction, which restores correctly only when
// nested recorders end in the reverse order of their creation.
RecordingMessages::RecordingMessages() : previous_(SetMessages(this)) {}

RecordingMessages::~RecordingMessages() { SetMessages(previous_); }

MsgAnswer RecordingMessages::Show(MsgKind kind, std::string_view text,
                                  MsgButtons buttons) {
  // The placement is read during the call, so only boxes shown through ShowAt record one.
  boxes_.push_back(Box{kind, buttons, std::string(text), PlacementOfBox()});
  // Queued answers are used first-in first-out and are returned as given; once the queue is empty,
  // the default button answers.
  if (answers_.empty()) return DefaultAnswer(buttons);
  MsgAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

namespace {
// Holds a value only while ShowAt's call to Show runs.
std::optional<BoxPlacement> placement_of_box;
}  // namespace

MsgAnswer ShowAt(MsgKind kind, std::string_view text, MsgButtons buttons, int x, int y) {
  placement_of_box = BoxPlacement{x, y};
  // Clears the placement when Show returns or throws, so a later plain Show is not placed.
  struct Clear {
    ~Clear() { placement_of_box.reset(); }
  } clear;
  return Messages().Show(kind, text, buttons);
}

std::optional<BoxPlacement> PlacementOfBox() { return placement_of_box; }

std::string RecordingMessages::LastText() const {
  // Empty when no box has been shown.
  return boxes_.empty() ? std::string() : boxes_.back().text;
}

}  // namespace cv::platform
