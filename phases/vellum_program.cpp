/*
 * Builds the budget program's parts in start order: the data directory from the settings, the
 * frame, the phase editor with its first show, the group budget dialog and the key filter.
 * Teardown reverses that order, and Show refuses when the editor's show failed.
 */
#include "vellum_program.h"

#include <QApplication>
#include <QCloseEvent>

#include "platform/files.h"
#include "records/install_settings.h"
#include "records/record_files.h"

namespace cv {

namespace {

// Notes the frame's closing.
class CloseWatch : public QObject {
 public:
  explicit CloseWatch(bool* closed) : closed_(closed) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only notes the close and passes the event on to the base filter, which returns false, so the
    // frame still handles it.
    if (event->type() == QEvent::Close) *closed_ = true;
    return QObject::eventFilter(watched, event);
  }

 private:
  bool* closed_;
};

}  // namespace

VellumProgram::VellumProgram(const std::vector<std::string>& args) {
  state.DataDir = ReadSettingV("PhysicalName", true);
  state.ProgramDir = platform::ProgramDirectory();
  RecordSettings().DataDirectory = state.DataDir;
  QApplication::setApplicationDisplayName(QStringLiteral("Budget Phases"));

  frame = std::make_unique<TVellumF>(state);
  frame->installEventFilter(new CloseWatch(&ended_));
  editor = new TClientCaseLookF1(state, dm);
  // Only an exact first argument "H" turns on hours only; any other arguments are ignored.
  if (!args.empty() && args.front() == "H") editor->Panel->SetHoursOnly(true);
  frame->SetEditor(editor);
  can_go_on_ = editor->FormShow();
  dialog = std::make_unique<TGrpHrsF>(frame.get());
  editor->Panel->SetGroupBudgetDialog(dialog.get());
  filter = std::make_unique<VellumKeyFilter>(state, *editor, [this] { frame->close(); });
}

VellumProgram::~VellumProgram() {
  filter.reset();
  dialog.reset();
  if (editor) editor->FormDestroy();
  frame.reset();
}

bool VellumProgram::Show() {
  if (!can_go_on_) return false;
  frame->FormShow();
  frame->show();
  return true;
}

}  // namespace cv
