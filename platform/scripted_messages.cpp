/*
 * Answers message boxes, choice dialogs and file dialogs without a person, from a parsed script,
 * and logs each one as a single line. Parse splits the script into queues of answers, choices and
 * file names plus pattern rules. Show and Choose try the rules in order against the one-line form
 * of the text, then take the head of their queue, and keep the default when the scripted value is
 * not offered. Lines go to a log file opened for appending, else to standard error;
 * InstallScriptedMessages makes one process-wide instance, built from the environment, the current
 * service.
 */
#include "platform/scripted_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ascii_case.h"

namespace cv::platform {

namespace {

std::string_view Trim(std::string_view text) {
  // Carriage returns are trimmed too, so scripts with CRLF line ends parse alike.
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<MsgAnswer> ParseAnswer(std::string_view word) {
  for (MsgAnswer answer : {MsgAnswer::Ok, MsgAnswer::Cancel, MsgAnswer::Retry,
                           MsgAnswer::Yes, MsgAnswer::No}) {
    // Matched without case against each answer's name, so YES gives yes.
    if (EqualsIgnoreCase(word, ToString(answer))) return answer;
  }
  return std::nullopt;
}

std::optional<std::string> ParseDialogChoice(std::string_view word) {
  for (std::string_view choice : kDialogChoices) {
    // Returns the listed spelling, so EXIT becomes exit.
    if (EqualsIgnoreCase(word, choice)) return std::string(choice);
  }
  return std::nullopt;
}

MessageScript MessageScript::Parse(std::string_view text,
                                   std::vector<std::string>* problems) {
  MessageScript script;
  int line_number = 0;
  // Each pass cuts off one line, the last one even without a newline; blank and comment lines
  // still count, so reported numbers match the file.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    // Needs text after "file "; the name is trimmed at both ends but keeps inner blanks, as in
    // "with blank.00".
    if (line.size() > 5 && line.substr(0, 5) == "file ") {
      script.files.emplace_back(Trim(line.substr(5)));
      continue;
    }
    // The last arrow splits, so "a => b => no" gives the pattern "a => b" and the answer no.
    size_t arrow = line.rfind("=>");
    std::string_view word = arrow == std::string_view::npos ? line : Trim(line.substr(arrow + 2));
    std::optional<MsgAnswer> answer = ParseAnswer(word);
    std::optional<std::string> choice = ParseDialogChoice(word);
    // A bad line is reported and skipped while parsing goes on; problems is written only on such
    // lines, so it must be given whenever the text may hold one.
    if (!answer && !choice) {
      problems->push_back("line " + std::to_string(line_number) + ": \"" +
                          std::string(word) +
                          "\" is not an answer (ok, cancel, retry, yes, no) "
                          "nor a dialog choice (rerun, exit)");
      continue;
    }
    if (arrow == std::string_view::npos) {
      if (answer) script.answers.push_back(*answer);
      else script.choices.push_back(*choice);
      continue;
    }
    std::string_view pattern = Trim(line.substr(0, arrow));
    if (pattern.empty()) {
      problems->push_back("line " + std::to_string(line_number) +
                          ": nothing to match before \"=>\"");
      continue;
    }
    if (answer) script.rules.push_back(Rule{std::string(pattern), *answer});
    else script.choice_rules.push_back(ChoiceRule{std::string(pattern), *choice});
  }
  return script;
}

ScriptedMessages::ScriptedMessages(std::string log_path, MessageScript script)
    : script_(std::move(script)) {
  if (log_path.empty()) return;
  // O_APPEND puts every write at the end, keeping earlier lines and those of other programs;
  // O_CLOEXEC keeps the log out of child processes.
  log_fd_ = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd_ < 0) {
    std::fprintf(stderr, "message log %s cannot be opened (%s); boxes go to standard error\n",
                 log_path.c_str(), std::strerror(errno));
  }
}

ScriptedMessages::~ScriptedMessages() {
  if (log_fd_ >= 0) ::close(log_fd_);
}

ScriptedMessages* ScriptedMessages::FromEnvironment() {
  MessageScript script;
  // An unreadable file leaves the script empty, so every box takes its default; bad lines are
  // reported and the rest of the script is still used.
  if (const char* path = std::getenv("CV_MESSAGE_ANSWERS"); path && *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "message answers %s cannot be read; boxes take their default buttons\n",
                   path);
    } else {
      std::ostringstream text;
      text << in.rdbuf();
      std::vector<std::string> problems;
      script = MessageScript::Parse(text.str(), &problems);
      for (const std::string& problem : problems) {
        std::fprintf(stderr, "message answers %s: %s\n", path, problem.c_str());
      }
    }
  }
  const char* log = std::getenv("CV_MESSAGE_LOG");
  return new ScriptedMessages(log ? log : "", std::move(script));
}

void ScriptedMessages::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  int fd = log_fd_ >= 0 ? log_fd_ : STDERR_FILENO;
  // One write per line, so that lines of several programs appending to the
  // same log do not mix.
  size_t done = 0;
  // Retries after a signal interrupt and continues after partial writes; any other error or a
  // zero-byte write drops the rest of the line silently.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string ScriptedMessages::ChooseFile(std::string_view title, std::string_view directory) {
  std::string chosen;
  // File names have their own queue, one taken per call; with none left the empty name is returned
  // and logged as cancel.
  if (!script_.files.empty()) {
    chosen = script_.files.front();
    script_.files.pop_front();
  }
  WriteLine("file [" + std::string(title) + " in " + std::string(directory) + "] -> " +
            (chosen.empty() ? std::string("cancel") : chosen));
  return chosen;
}

std::string ScriptedMessages::Choose(std::string_view title, std::string_view text,
                                     const std::vector<std::string>& choices,
                                     size_t default_choice) {
  // Rules match the one-line form that is logged, so a pattern is written as the log shows the
  // text.
  std::string one_line = OneLineText(text);
  std::optional<std::string> scripted;
  // The first matching rule wins and stays for later dialogs.
  for (const MessageScript::ChoiceRule& rule : script_.choice_rules) {
    if (one_line.find(rule.pattern) != std::string::npos) {
      scripted = rule.choice;
      break;
    }
  }
  // The queue is used only without a matching rule; its head is used up even when it is refused
  // below.
  if (!scripted && !script_.choices.empty()) {
    scripted = script_.choices.front();
    script_.choices.pop_front();
  }
  std::string chosen = default_choice < choices.size() ? choices[default_choice] : std::string();
  std::string note;
  if (scripted) {
    // Matched without case and returned in the dialog's own spelling.
    auto own = std::find_if(choices.begin(), choices.end(), [&](const std::string& choice) {
      return EqualsIgnoreCase(choice, *scripted);
    });
    if (own != choices.end()) {
      chosen = *own;
    } else {
      note = " (scripted choice \"" + *scripted + "\" is not a choice of this dialog)";
    }
  }
  std::string listed;
  for (const std::string& choice : choices) listed += (listed.empty() ? "" : ",") + choice;
  WriteLine("dialog [" + std::string(title) + "] " + one_line + " [" + listed + "] -> " + chosen + note);
  return chosen;
}

MsgAnswer ScriptedMessages::Show(MsgKind kind, std::string_view text,
                                 MsgButtons buttons) {
  std::string one_line = OneLineText(text);
  std::optional<MsgAnswer> scripted;
  for (const MessageScript::Rule& rule : script_.rules) {
    if (one_line.find(rule.pattern) != std::string::npos) {
      scripted = rule.answer;
      break;
    }
  }
  if (!scripted && !script_.answers.empty()) {
    scripted = script_.answers.front();
    script_.answers.pop_front();
  }
  // Replaced only by a scripted answer that is one of the box's buttons.
  MsgAnswer answer = DefaultAnswer(buttons);
  std::string note;
  if (scripted && HasButton(buttons, *scripted)) {
    answer = *scripted;
  } else if (scripted) {
    note = std::string(" (scripted answer \"") + ToString(*scripted) +
           "\" is not a button of this box)";
  }
  WriteLine(MessageLogLine(kind, text, buttons, answer) + note);
  return answer;
}

bool NonInteractiveRequested() {
  const char* value = std::getenv("CV_NONINTERACTIVE");
  // Only exactly "1" counts; "0", "yes" or an empty value do not.
  return value && std::string_view(value) == "1";
}

MessageService& InstallScriptedMessages() {
  // Made once, reading the environment on the first call; later calls make the same instance
  // current again, and it is never deleted.
  static ScriptedMessages* service = ScriptedMessages::FromEnvironment();
  SetMessages(service);
  return *service;
}

}  // namespace cv::platform
