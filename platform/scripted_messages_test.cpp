/*
 * Tests the scripted message service: parsing and its problem reports, how rules, queues and
 * defaults decide answers and dialog choices, the file-name queue, the escaping of texts in the
 * log, and the environment variables for the log, the answer script and the non-interactive mode.
 * Each fixture works in a fresh temporary directory whose log it reads back line by line.
 */
#include "platform/scripted_messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // Lines come without their newlines; a missing file gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ScriptedMessagesTest : public ::testing::Test {
 protected:
  ScriptedMessagesTest() {
    std::string pattern = (fs::temp_directory_path() / "cvmsg.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    log_ = dir_ / "messages.log";
  }
  ~ScriptedMessagesTest() override { fs::remove_all(dir_); }

  MessageScript Script(const std::string& text) {
    std::vector<std::string> problems;
    MessageScript script = MessageScript::Parse(text, &problems);
    // front() is only evaluated when the expectation fails, that is when a problem exists.
    EXPECT_TRUE(problems.empty()) << problems.front();
    return script;
  }

  fs::path dir_;
  fs::path log_;
};

TEST_F(ScriptedMessagesTest, ParsesAnswersRulesAndReportsNonsense) {
  std::vector<std::string> problems;
  // Line by line: a comment, YES as a queued answer, a blank, a rule whose blanks and CRLF are
  // trimmed, a pattern split at the last arrow, "maybe" which is neither answer nor choice, an
  // empty pattern, and retry as a second queued answer.
  MessageScript script = MessageScript::Parse(
      "# answers for one run\n"
      "YES\n"
      "\n"
      "  Retry the lock? => Cancel  \r\n"
      "a => b => no\n"
      "maybe\n"
      " => ok\n"
      "retry\n",
      &problems);
  ASSERT_EQ(script.answers.size(), 2u);
  EXPECT_EQ(script.answers[0], MsgAnswer::Yes);
  EXPECT_EQ(script.answers[1], MsgAnswer::Retry);
  ASSERT_EQ(script.rules.size(), 2u);
  EXPECT_EQ(script.rules[0].pattern, "Retry the lock?");
  EXPECT_EQ(script.rules[0].answer, MsgAnswer::Cancel);
  EXPECT_EQ(script.rules[1].pattern, "a => b");
  EXPECT_EQ(script.rules[1].answer, MsgAnswer::No);
  ASSERT_EQ(problems.size(), 2u);
  // Numbers count the comment and blank lines too.
  EXPECT_NE(problems[0].find("line 6"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("line 7"), std::string::npos) << problems[1];
}

TEST_F(ScriptedMessagesTest, LogsEveryBoxAndAnswersFromTheScript) {
  // One rule, then three answers queued in order.
  ScriptedMessages messages(log_.string(), Script(
      "Btrieve status 84 => retry\n"
      "no\n"
      "yes\n"
      "cancel\n"));
  struct Box {
    MsgKind kind;
    MsgButtons buttons;
    const char* text;
    MsgAnswer expected;
  } boxes[] = {
      // The rule wins over the queue and is used again.
      {MsgKind::Error, MsgButtons::OkCancelRetry, "Locked.\rBtrieve status 84 busy", MsgAnswer::Retry},
      {MsgKind::Error, MsgButtons::OkCancelRetry, "Btrieve status 84 again", MsgAnswer::Retry},
      // Then the plain answers in order.
      {MsgKind::Confirmation, MsgButtons::YesNo, "Delete the phase?", MsgAnswer::No},
      {MsgKind::Confirmation, MsgButtons::YesNo, "Really?", MsgAnswer::Yes},
      // "cancel" is no button of an OK box: it is used up, OK answers.
      {MsgKind::Information, MsgButtons::Ok, "Done.\r\rPlease call", MsgAnswer::Ok},
      // Script exhausted: default buttons.
      {MsgKind::Plain, MsgButtons::YesNo, "Go on?", MsgAnswer::Yes},
      {MsgKind::Plain, MsgButtons::OkCancel, "Print?", MsgAnswer::Ok},
  };
  for (const Box& box : boxes) {
    EXPECT_EQ(messages.Show(box.kind, box.text, box.buttons), box.expected) << box.text;
  }
  std::vector<std::string> lines = ReadLines(log_);
  // Each line holds the kind, the buttons, the text with carriage returns escaped, the answer, and
  // a note when a scripted answer was refused.
  std::vector<std::string> expected = {
      "error [ok,cancel,retry] Locked.\\rBtrieve status 84 busy -> retry",
      "error [ok,cancel,retry] Btrieve status 84 again -> retry",
      "confirmation [yes,no] Delete the phase? -> no",
      "confirmation [yes,no] Really? -> yes",
      "information [ok] Done.\\r\\rPlease call -> ok (scripted answer \"cancel\" is not a button of this box)",
      "message [yes,no] Go on? -> yes",
      "message [ok,cancel] Print? -> ok",
  };
  EXPECT_EQ(lines, expected);
}

// Reads a logged text back: \\ is a backslash, \r and \n line breaks.
std::string ReadBack(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    char next = line[++i];
    text += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return text;
}

TEST_F(ScriptedMessagesTest, LoggedTextsReadBackUnambiguously) {
  // A backslash in a text (a Windows path, a literal "\r") is doubled, so
  // that it cannot be taken for a line break.
  struct Case {
    const char* text;
    const char* logged;
  } cases[] = {
      {"Line one\rLine two", "Line one\\rLine two"},
      {"C:\\data\\rates.cf", "C:\\\\data\\\\rates.cf"},
      {"a\\r", "a\\\\r"},
      {"a\\\rb\n", "a\\\\\\rb\\n"},
  };
  // The pattern holds two backslashes, so it matches the logged form of C:\data, where the
  // backslash is doubled, and not the raw text.
  ScriptedMessages messages(log_.string(), Script("\\\\data => cancel\n"));
  for (const Case& c : cases) {
    EXPECT_EQ(OneLineText(c.text), c.logged);
    EXPECT_EQ(ReadBack(OneLineText(c.text)), c.text);
    // Every text is logged; only the path matches the rule.
    messages.Show(MsgKind::Error, c.text, MsgButtons::OkCancel);
  }
  std::vector<std::string> lines = ReadLines(log_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "error [ok,cancel] Line one\\rLine two -> ok");
  // A rule matches the logged form of the text.
  EXPECT_EQ(lines[1], "error [ok,cancel] C:\\\\data\\\\rates.cf -> cancel");
  // A backslash followed by "r" and a line break no longer log alike.
  EXPECT_NE(OneLineText("a\\r"), OneLineText("a\r"));
}

TEST_F(ScriptedMessagesTest, FileDialogsTakeTheScriptsFileNamesInOrder) {
  // The answer and the file names come from separate queues.
  ScriptedMessages messages(log_.string(), Script(
      "yes\n"
      "file /srv/cv/RDQUIL42.00\n"
      "file  /srv/cv/with blank.00 \n"));
  EXPECT_EQ(messages.ChooseFile("Open", "/srv/cv"), "/srv/cv/RDQUIL42.00");
  EXPECT_EQ(messages.Show(MsgKind::Confirmation, "Go on?", MsgButtons::YesNo), MsgAnswer::Yes)
      << "the boxes' answers are their own";
  // The name keeps its inner blank; the blanks around it were trimmed.
  EXPECT_EQ(messages.ChooseFile("Open", "/srv/cv"), "/srv/cv/with blank.00");
  EXPECT_EQ(messages.ChooseFile("Open", "/srv/cv"), "") << "no name left: cancelled";
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{
                                 "file [Open in /srv/cv] -> /srv/cv/RDQUIL42.00",
                                 "confirmation [yes,no] Go on? -> yes",
                                 "file [Open in /srv/cv] -> /srv/cv/with blank.00",
                                 "file [Open in /srv/cv] -> cancel",
                             }));
}

TEST_F(ScriptedMessagesTest, DialogChoicesAreReadBesideTheAnswers) {
  std::vector<std::string> problems;
  MessageScript script = MessageScript::Parse(
      "Rerun\n"
      "yes\n"
      "EXIT\n"
      "skipped the following => rerun\n"
      "later\n",
      &problems);
  EXPECT_EQ(script.choices, (std::deque<std::string>{"rerun", "exit"}));
  ASSERT_EQ(script.answers.size(), 1u);
  EXPECT_EQ(script.answers[0], MsgAnswer::Yes);
  EXPECT_TRUE(script.rules.empty());
  ASSERT_EQ(script.choice_rules.size(), 1u);
  EXPECT_EQ(script.choice_rules[0].pattern, "skipped the following");
  EXPECT_EQ(script.choice_rules[0].choice, "rerun");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("line 5"), std::string::npos) << problems[0];
}

TEST_F(ScriptedMessagesTest, DialogsTakeTheScriptedChoiceOnceElseTheirDefault) {
  ScriptedMessages messages(log_.string(), Script(
      "no\n"
      "RERUN\n"
      "maybe later => exit\n"));
  const std::vector<std::string> choices = {"rerun", "exit"};
  // The queued choice overrides default index 1, which would give exit.
  EXPECT_EQ(messages.Choose("Info", "A\rB", choices, 1), "rerun");
  EXPECT_EQ(messages.Show(MsgKind::Confirmation, "Go on?", MsgButtons::YesNo), MsgAnswer::No)
      << "the boxes' answers are their own";
  // The queue is now empty, so index 1 gives exit.
  EXPECT_EQ(messages.Choose("Info", "A\rB", choices, 1), "exit") << "used once";
  // The rule matches and overrides default index 0, which would give rerun.
  EXPECT_EQ(messages.Choose("Info", "maybe later\r", choices, 0), "exit") << "rules hold";
  EXPECT_EQ(messages.Choose("Info", "maybe later again", choices, 0), "exit") << "and again";
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{
                                 "dialog [Info] A\\rB [rerun,exit] -> rerun",
                                 "confirmation [yes,no] Go on? -> no",
                                 "dialog [Info] A\\rB [rerun,exit] -> exit",
                                 "dialog [Info] maybe later\\r [rerun,exit] -> exit",
                                 "dialog [Info] maybe later again [rerun,exit] -> exit",
                             }));
}

TEST_F(ScriptedMessagesTest, AChoiceTheDialogDoesNotOfferIsUsedUpAndNoted) {
  ScriptedMessages messages(log_.string(), Script("rerun\n"));
  // rerun is not offered here, so it is used up and noted and the default right is taken; the
  // second dialog then finds the queue empty.
  EXPECT_EQ(messages.Choose("Pick", "Which?", {"left", "right"}, 1), "right");
  EXPECT_EQ(messages.Choose("Pick", "Which?", {"rerun", "exit"}, 1), "exit");
  EXPECT_EQ(ReadLines(log_),
            (std::vector<std::string>{
                "dialog [Pick] Which? [left,right] -> right (scripted choice \"rerun\" is not a choice of this dialog)",
                "dialog [Pick] Which? [rerun,exit] -> exit",
            }));
}

TEST_F(ScriptedMessagesTest, RulesMatchTheLoggedFormOfTheText) {
  // The pattern is written escaped, as the log shows the carriage returns, so it matches.
  ScriptedMessages messages(log_.string(), Script("time.\\r\\rPlease => no\n"));
  EXPECT_EQ(messages.Show(MsgKind::Confirmation, "At this time.\r\rPlease go on?",
                          MsgButtons::YesNo),
            MsgAnswer::No);
}

TEST_F(ScriptedMessagesTest, EnvironmentNamesTheLogAndTheAnswers) {
  fs::path answers = dir_ / "answers.txt";
  std::ofstream(answers) << "no\n";
  ::setenv("CV_MESSAGE_LOG", log_.c_str(), 1);
  ::setenv("CV_MESSAGE_ANSWERS", answers.c_str(), 1);
  {
    // Written before the service opens the log; appending keeps it.
    std::ofstream(log_) << "earlier line\n";  // the log is appended to
    std::unique_ptr<ScriptedMessages> messages(ScriptedMessages::FromEnvironment());
    MessageService* previous = SetMessages(messages.get());
    // The first question takes the scripted no; the second finds the queue empty and answers its
    // default, yes.
    EXPECT_FALSE(AskYesNo("Save?"));
    EXPECT_TRUE(AskYesNo("Save now?"));
    // Restores the previous service before messages is destroyed at the end of the block.
    SetMessages(previous);
  }
  ::unsetenv("CV_MESSAGE_LOG");
  ::unsetenv("CV_MESSAGE_ANSWERS");
  std::vector<std::string> expected = {
      "earlier line",
      "confirmation [yes,no] Save? -> no",
      "confirmation [yes,no] Save now? -> yes",
  };
  EXPECT_EQ(ReadLines(log_), expected);
}

TEST(NonInteractiveTest, OnlyTheValueOneAsks) {
  struct Case {
    const char* value;
    bool expected;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"yes", false}, {"1", true}};
  for (const Case& c : cases) {
    // Unset, empty, other values and exactly 1 are tried in turn.
    if (c.value) ::setenv("CV_NONINTERACTIVE", c.value, 1); else ::unsetenv("CV_NONINTERACTIVE");
    EXPECT_EQ(NonInteractiveRequested(), c.expected) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("CV_NONINTERACTIVE");
}

}  // namespace
}  // namespace cv::platform
