// Message boxes for programs that run without a person.
//
// Chosen with CV_NONINTERACTIVE=1 (see InstallMessageService in
// qt_message_box.h). Every box is written as one line of the message log
// (MessageLogLine: kind, buttons, text with line breaks shown as \r, answer)
// to the file named by CV_MESSAGE_LOG, appended, or to standard error.
//
// Boxes are answered from the answers file named by CV_MESSAGE_ANSWERS, one
// entry a line:
//   yes                          the answer to the next box (used once)
//   Retry the lock? => cancel    for every box whose one-line text contains
//                                "Retry the lock?" (matched before the
//                                plain answers; first matching line wins)
//   file /srv/cv/RDQUIL42.00     the name chosen in the next file dialog
//                                (used once; without one the dialog is
//                                cancelled)
//   # comment                    ignored, as are blank lines
// Answers are ok, cancel, retry, yes and no, in any letter case. A box with
// no scripted answer, or whose scripted answer is not one of its buttons,
// gets its default button (OK, or Yes); the log line then says so.
#ifndef PLATFORM_SCRIPTED_MESSAGES_H
#define PLATFORM_SCRIPTED_MESSAGES_H

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_service.h"

namespace cv::platform {

// The answer named by `word` (ok, cancel, retry, yes, no; any case).
std::optional<MsgAnswer> ParseAnswer(std::string_view word);

struct MessageScript {
  struct Rule {
    std::string pattern;
    MsgAnswer answer;
  };
  std::vector<Rule> rules;
  std::deque<MsgAnswer> answers;
  std::deque<std::string> files;  // names for the file dialogs, in order

  // Parses the text of an answers file. Lines that cannot be read are left
  // out and described in *problems (one sentence each).
  static MessageScript Parse(std::string_view text,
                             std::vector<std::string>* problems);
};

class ScriptedMessages : public MessageService {
 public:
  // Writes to `log_path` (appended; "" means standard error).
  ScriptedMessages(std::string log_path, MessageScript script);
  ~ScriptedMessages() override;
  ScriptedMessages(const ScriptedMessages&) = delete;
  ScriptedMessages& operator=(const ScriptedMessages&) = delete;

  // From CV_MESSAGE_LOG and CV_MESSAGE_ANSWERS. An answers file that cannot
  // be read, and lines of it that make no sense, are reported on standard
  // error; the boxes then take their default buttons.
  static ScriptedMessages* FromEnvironment();

  MsgAnswer Show(MsgKind kind, std::string_view text,
                 MsgButtons buttons) override;

  // A file dialog titled `title` in `directory`: the next scripted file
  // name, or "" (cancelled). Logged as a line "file [title in directory]
  // -> name".
  std::string ChooseFile(std::string_view title, std::string_view directory);

 private:
  void WriteLine(const std::string& line);

  MessageScript script_;
  int log_fd_ = -1;  // -1: standard error
};

// Whether the environment asks for boxes without a person
// (CV_NONINTERACTIVE=1).
bool NonInteractiveRequested();

// Installs a ScriptedMessages from the environment as the process's message
// service (kept for the life of the process) and returns it.
MessageService& InstallScriptedMessages();

}  // namespace cv::platform

#endif  // PLATFORM_SCRIPTED_MESSAGES_H
