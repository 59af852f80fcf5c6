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
//   rerun                        the choice of the next dialog (used
//                                once); the dialogs' choices are those of
//                                kDialogChoices, in any letter case
//   ABRAMS => exit               for every dialog whose one-line text
//                                contains "ABRAMS" (matched before the
//                                plain choices; first matching line wins)
//   # comment                    ignored, as are blank lines
// Answers are ok, cancel, retry, yes and no, in any letter case. A box with
// no scripted answer, or whose scripted answer is not one of its buttons,
// gets its default button (OK, or Yes); the log line then says so. In the
// same way a dialog without a scripted choice, or whose scripted choice is
// not one of its own, takes its default choice (the safe one).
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

// The choices the programs' own dialogs offer (beyond the boxes' buttons),
// as an answers file names them: the skipped-matters dialog's "rerun" and
// "exit".
inline constexpr std::string_view kDialogChoices[] = {"rerun", "exit"};

// The dialog choice named by `word` (one of kDialogChoices, any case), in
// lower case.
std::optional<std::string> ParseDialogChoice(std::string_view word);

struct MessageScript {
  struct Rule {
    std::string pattern;
    MsgAnswer answer;
  };
  struct ChoiceRule {
    std::string pattern;
    std::string choice;  // lower case
  };
  std::vector<Rule> rules;
  std::deque<MsgAnswer> answers;
  std::deque<std::string> files;  // names for the file dialogs, in order
  std::vector<ChoiceRule> choice_rules;
  std::deque<std::string> choices;  // the dialogs' choices, in order, lower case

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

  // A dialog titled `title` showing `text` that offers `choices` (in the
  // form the answers file names them, e.g. "rerun", "exit"): the scripted
  // choice, or choices[default_choice]. Logged as one line
  // "dialog [title] text [rerun,exit] -> exit", the text's line breaks
  // shown as \r, with a note when a scripted choice was not one of these.
  std::string Choose(std::string_view title, std::string_view text,
                     const std::vector<std::string>& choices,
                     size_t default_choice);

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
