/*
 * Builds the main window: an MDI area holding the case lookup editor, with menus for Exit, the
 * case selection mode, numeric case ordering and Help. SetEditor must be called before the first
 * FormShow. FormShow reads the stored settings into the shared VellumState, sizes the frame around
 * the editor and focuses the mode's first field. The menu handlers write the settings back and
 * keep the check marks, tab stops and state flags in step.
 */
#include "vellum_frame.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "phase_editor.h"
#include "platform/files.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "records/install_settings.h"

namespace cv {

namespace {

struct Mode {
  const char* letter;
  const char* caption;
  int tag;
};
// Each letter is the value stored as EntryMode, and each tag is the action data that ModeItem
// matches on. The constructor relies on this order lining up with its names array.
constexpr Mode kModes[] = {{"C", "Client Code/Case Suffix", 1},
                           {"N", "Client Name/CaseSuffix", 2},
                           {"S", "Case Suffix only", 3},
                           {"A", "Alternate Identifier", 4}};

// Any non-empty mix of C, N, S and A passes, such as "NS", and callers then use only its first
// letter. An empty string or any other letter fails.
bool ValidMode(const std::string& value) {
  return !value.empty() && value.find_first_not_of("CNSA") == std::string::npos;
}

}  // namespace

TVellumF::TVellumF(VellumState& vellum, QWidget* parent) : QMainWindow(parent), vellum_(vellum) {
  setObjectName(QStringLiteral("VellumF"));
  Area = new QMdiArea(this);
  Area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setCentralWidget(Area);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  Exit1 = file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  Exit1->setObjectName(QStringLiteral("Exit1"));

  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  QMenu* select = options->addMenu(QStringLiteral("Select Case By . . ."));
  modes_ = new QActionGroup(this);
  modes_->setExclusive(true);
  QAction** items[] = {&ClientCodeCaseSuffix1, &ClientNameCaseSuffix1, &CaseSuffixOnly1, &AlternateIdentifier1};
  const char* names[] = {"ClientCodeCaseSuffix1", "ClientNameCaseSuffix1", "CaseSuffixOnly1", "AlternateIdentifier1"};
  for (int i = 0; i < 4; ++i) {
    QAction* item = select->addAction(QString::fromLatin1(kModes[i].caption));
    item->setObjectName(QString::fromLatin1(names[i]));
    item->setCheckable(true);
    item->setData(kModes[i].tag);
    modes_->addAction(item);
    *items[i] = item;
    const int tag = kModes[i].tag;
    connect(item, &QAction::triggered, this, [this, tag] { AlternateIdentifier1Click(tag); });
  }
  ListCaseinNumericOrder1 = options->addAction(QStringLiteral("List Cases in Numeric Order"));
  ListCaseinNumericOrder1->setObjectName(QStringLiteral("ListCaseinNumericOrder1"));
  ListCaseinNumericOrder1->setCheckable(true);
  ListCaseinNumericOrder1->setStatusTip(QStringLiteral("Case Suffixes will be right-justified in the drop down list."));
  ListCaseinNumericOrder1->setToolTip(ListCaseinNumericOrder1->statusTip());
  options->setToolTipsVisible(true);
  // The check mark follows the stored setting, not the click: the click is
  // undone here and the handler sets the mark when the setting was written.
  connect(ListCaseinNumericOrder1, &QAction::triggered, this, [this](bool checked) {
    ListCaseinNumericOrder1->setChecked(!checked);
    ListCaseinNumericOrder1Click();
  });

  Help1 = menuBar()->addAction(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  connect(Help1, &QAction::triggered, this, [this] { Help1Click(); });
}

void TVellumF::SetEditor(TClientCaseLookF1* editor) {
  editor_ = editor;
  editor_window_ = Area->addSubWindow(editor, Qt::FramelessWindowHint);
  editor_window_->setObjectName(QStringLiteral("ClientCaseLookF1Window"));
  // Minimizing the editor ends the program (once the program is idle).
  connect(editor_window_, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
    // The close is queued with a zero-delay timer so it runs after the state-change signal has
    // returned.
    if (now & Qt::WindowMinimized) QTimer::singleShot(0, this, &QWidget::close);
  });
  connect(editor, &TClientCaseLookF1::ProgramEndRequested, this, &QWidget::close);
  editor_window_->show();
}

QAction* TVellumF::ModeItem(const std::string& mode) const {
  // Returns the group item whose data tag belongs to the mode with exactly this letter, or null; a
  // multi-letter value such as "NS" matches nothing.
  for (QAction* item : modes_->actions())
    for (const Mode& m : kModes)
      if (mode == m.letter && item->data().toInt() == m.tag) return item;
  return nullptr;
}

void TVellumF::FormShow() {
  // Later show events return here at once, so the settings are read and the frame placed only
  // once.
  if (shown_) return;
  shown_ = true;
  setWindowTitle(QStringLiteral("Corvanta Case Budget Phases"));
  // The number formats stay fixed for the whole run.
  platform::Locale().decimal_separator = '.';
  platform::Locale().thousand_separator = ',';
  ListCaseinNumericOrder1->setChecked(ReadSettingV("NumericOrder", false) == "Y");
  vellum_.NumericOrderChecked = ListCaseinNumericOrder1->isChecked();
  vellum_.NumericOrderActive = vellum_.NumericOrderChecked;
  vellum_.StartingUp = true;
  const std::string mode = ReadSettingV("EntryMode", false);
  if (ValidMode(mode)) vellum_.EntryMode = mode;

  if (editor_) {
    // The editor under the menu, as wide as the frame allows; the frame
    // sized around it and centred on the screen.
    const int height = editor_->logicalDpiY() >= 100 ? 540 : 450;
    const int width = kEditorWidth;
    editor_window_->setGeometry(0, 5, width, height);
    resize(width + 10, height + 25 + menuBar()->sizeHint().height());
    if (QScreen* screen = this->screen()) {
      const QRect available = screen->availableGeometry();
      move(available.center() - rect().center() - QPoint(0, logicalDpiY() == 120 ? 72 : 0));
    }
    // ApplyMode dereferences the editor, so it is called only inside this block.
    ApplyMode(vellum_.EntryMode);
    // With no case selected, the active ordering follows the menu mark; an unchecked mark turns it
    // off even when a case is selected.
    if (!editor_->state().CaseSelected) vellum_.NumericOrderActive = vellum_.NumericOrderChecked;
    if (!vellum_.NumericOrderChecked) vellum_.NumericOrderActive = false;
    // The mode's first field takes the focus.
    const std::string applied = ValidMode(vellum_.EntryMode) ? vellum_.EntryMode.substr(0, 1) : kDefaultMode;
    LookupCombo* first = applied == "N"   ? editor_->ClientName
                         : applied == "S" ? editor_->CaseSuffix
                         : applied == "A" ? editor_->AlternateID
                                          : editor_->ClientCode;
    if (first->isEnabled()) first->setFocus(Qt::OtherFocusReason);
    // Only client-code mode calls the editor's ClientCodeEnter at start-up.
    if (applied == "C") editor_->ClientCodeEnter();
  }
  vellum_.StartingUp = false;
}

void TVellumF::ApplyMode(const std::string& mode) {
  // An invalid mode falls back to kDefaultMode, and that fallback is written back into the state.
  // A valid value such as "NS" stays stored in full while only "N" is applied.
  const std::string letter = ValidMode(mode) ? mode.substr(0, 1) : kDefaultMode;
  if (!ValidMode(mode)) vellum_.EntryMode = letter;
  editor_->ClientCode->clear();
  editor_->CaseSuffix->clear();
  if (QAction* item = ModeItem(letter)) item->setChecked(true);
  SetTabStops(letter);
}

void TVellumF::SetTabStops(const std::string& letter) {
  if (!editor_) return;
  // Fields outside the tab order can still take focus by a click. Case suffix is a tab stop in
  // every mode but A.
  auto stop = [](LookupCombo* field, bool on) { field->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); };
  stop(editor_->ClientCode, letter == "C");
  stop(editor_->ClientName, letter == "N");
  stop(editor_->CaseSuffix, letter == "C" || letter == "N" || letter == "S");
  stop(editor_->AlternateID, letter == "A");
}

void TVellumF::AlternateIdentifier1Click(int tag) {
  for (const Mode& m : kModes) {
    if (m.tag != tag) continue;
    if (QAction* item = ModeItem(m.letter)) item->setChecked(true);
    SetTabStops(m.letter);
    // The state changes even when storing the setting fails; the user only gets a notice.
    vellum_.EntryMode = m.letter;
    if (!WriteSetting("EntryMode", m.letter))
      platform::ShowInformation("Unable to store EntryMode value at this time.Please contact Halvard, Inc. for assistance.");
  }
}

void TVellumF::ListCaseinNumericOrder1Click() {
  // The triggered slot has already undone the click, so this is the mark from before it. A checked
  // item writes "N" and is unchecked once the write succeeds; on a failed write the mark stays.
  const bool checked = ListCaseinNumericOrder1->isChecked();
  if (WriteSetting("NumericOrder", checked ? "N" : "Y")) ListCaseinNumericOrder1->setChecked(!checked);
  vellum_.NumericOrderChecked = ListCaseinNumericOrder1->isChecked();
  // The new ordering takes effect now only when an editor exists and no case is selected;
  // otherwise only the notice is shown.
  if (editor_ && !editor_->state().CaseSelected) {
    vellum_.NumericOrderActive = vellum_.NumericOrderChecked;
  } else {
    platform::ShowInformation("This change will take effect after the current\rtransaction is edited or cleared.");
  }
}

std::string TVellumF::HelpFile() const {
  // The fixed help location wins when the file exists there; otherwise the program directory is
  // used.
  const std::string fixed = platform::ResolvePath("c:\\cvwhelp\\cvwhelp.chm");
  if (std::filesystem::exists(fixed)) return fixed;
  return platform::ResolvePath(vellum_.ProgramDir + "\\cvwhelp.chm");
}

void TVellumF::Help1Click() {
  // Started without waiting; a viewer that is missing or fails is ignored.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HelpFile())));
}

}  // namespace cv
