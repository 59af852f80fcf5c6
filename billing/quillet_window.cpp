/*
 * Builds the billing generator's two windows as fixed Qt layouts whose lengths are given at 120
 * pixels per inch and turned into this screen's pixels by ScaleToScreen, using the screen's
 * logical DPI. TQuilletF is a fixed-size main window: its labels are kept by component name, the
 * Close button and the window manager both go through closeEvent, and the first show queues
 * on_first_show to run from the event loop. TSkippedF fills two read-only text boxes and runs
 * modally, mapping its two buttons to SkippedChoice. ScriptedSkippedDialog gets the same choice
 * from the message script instead of a person. Each window's font is the first installed family
 * from a list, sized to the screen.
 */
#include "quillet_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <cmath>
#include <initializer_list>

#include "platform/scripted_messages.h"

namespace cv {

namespace {

// One label of the status window: name is both its objectName and its key in labels_; every label
// gets the same height of 18 units, so none is stored.
struct LabelSpec {
  const char* name;
  int left, top, width;  // at 120 pixels per inch
  const char* text;
};

// The window's labels, top to bottom.
constexpr LabelSpec kLabels[] = {
    {"Label1", 8, 8, 520, ""},
    {"Label2", 8, 28, 520, ""},
    {"Label4", 8, 68, 104, "Types to Bill:"},
    {"LabelFees", 116, 68, 64, "Fees"},
    {"LabelDirectCosts", 184, 68, 92, "Direct Costs"},
    {"LabelIndirectCosts", 280, 68, 100, "Indirect Costs"},
    {"LabelFinanceCharge", 384, 68, 128, "Finance Charge"},
    {"LabelRetainer", 516, 68, 110, "Retainers"},
    {"Label5", 8, 88, 520, ""},
    {"Label6", 8, 108, 520, ""},
    {"Label8", 8, 152, 520, ""},
    {"Label9", 8, 172, 520, ""},
    {"Label3", 8, 192, 520, ""},
};

// The first of `names` that is installed (the named font, then close
// ones), at `pixels` (at 120 pixels per inch) on this screen; else the
// system's font of that size.
QFont FontOrClose(std::initializer_list<const char*> names, int pixels, double scale) {
  // A default QFont is returned unchanged in family when none of the names is installed, so it
  // falls back to the application's font.
  QFont font;
  const QStringList families = QFontDatabase::families();
  for (const char* name : names) {
    // QStringList::contains compares case-sensitively by default, so a family must be listed
    // exactly as the font database names it.
    if (families.contains(QString::fromLatin1(name))) {
      font.setFamily(QString::fromLatin1(name));
      break;
    }
  }
  // scale * 120 turns the ratio back into a DPI: at 96 dpi scale is 0.8, and 13 becomes lround(13
  // * 96 / 120) = lround(10.4) = 10 pixels.
  font.setPixelSize(ScaleToScreen(pixels, scale * 120));
  return font;
}

// The named font where installed, else a close one: a rounded, informal
// sans serif, else the system's sans serif.
QFont WindowFont(double scale) {
  return FontOrClose({"Comic Sans MS", "Comic Neue", "Comic Relief", "URW Gothic", "DejaVu Sans"}, 13, scale);
}

// The dialogs' plain bitmap sans serif, else a close one.
QFont DialogFont(double scale) {
  return FontOrClose({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arimo", "Nimbus Sans",
                      "DejaVu Sans"},
                     13, scale);
}

// The skipped-matters list's typewriter face, else a close fixed-pitch one.
QFont CaseListFont(double scale) {
  QFont font = FontOrClose({"Courier New", "Liberation Mono", "Cousine", "Nimbus Mono PS", "DejaVu Sans Mono"},
                           13, scale);
  // The style hint lets Qt pick a fixed-pitch substitute when no listed family is installed.
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

const QColor kNavy(0, 0, 128);

// Copies the palette, changes the one role and sets it back, so the widget's other colours are
// kept.
void PaintNavy(QWidget* widget, QPalette::ColorRole role) {
  QPalette palette = widget->palette();
  palette.setColor(role, kNavy);
  widget->setPalette(palette);
}

// Lines are joined with '\n' and no trailing newline; an empty vector gives an empty string.
QString JoinLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << QString::fromStdString(line);
  return list.join('\n');
}

}  // namespace

// A non-positive DPI is treated as 96. For example 540 units at 144 dpi give lround(540 * 144 /
// 120) = 648 pixels, and at 96 dpi 432; lround rounds halves away from zero.
int ScaleToScreen(int pixels_at_120_ppi, double screen_dpi) {
  if (screen_dpi <= 0) screen_dpi = 96;
  return static_cast<int>(std::lround(pixels_at_120_ppi * screen_dpi / 120.0));
}

TQuilletF::TQuilletF(QWidget* parent) : QMainWindow(parent) {
  setObjectName("TQuilletF");
  setWindowTitle("Corvanta Billing Generator");
  // Without a screen the window lays itself out at 96 dpi.
  double dpi = screen() != nullptr ? screen()->logicalDotsPerInch() : 96;
  auto px = [dpi](int at_120) { return ScaleToScreen(at_120, dpi); };
  // The font helpers take the ratio to 120 dpi, not the DPI itself.
  setFont(WindowFont(dpi / 120));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  for (const LabelSpec& spec : kLabels) {
    // Labels are children of the central widget, so Qt deletes them with the window; labels_ only
    // holds pointers to them.
    auto* label = new QLabel(QString::fromUtf8(spec.text), central);
    label->setObjectName(spec.name);
    label->move(px(spec.left), px(spec.top));
    label->resize(px(spec.width), px(18));
    labels_[spec.name] = label;
  }
  // These names must be keys of kLabels: operator[] on any other name would insert a null pointer.
  // The five type captions start disabled.
  for (const char* type : {"LabelFees", "LabelDirectCosts", "LabelIndirectCosts", "LabelFinanceCharge", "LabelRetainer"})
    labels_[type]->setEnabled(false);
  close_button_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close", central);
  close_button_->setObjectName("BitBtn1");
  close_button_->move(px(540), px(180));
  close_button_->resize(px(88), px(30));
  // The button closes through QWidget::close, so closeEvent sets the termination flag just as a
  // close from the window manager does.
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
  status_panel_ = new QLabel("Checking: ", this);
  status_panel_->setObjectName("StatusBar1");
  status_panel_->setMinimumWidth(px(370));
  statusBar()->addWidget(status_panel_);
  statusBar()->setFixedHeight(px(26));
  statusBar()->setSizeGripEnabled(false);
  // The window is 638 by 270 units, which is 510 by 216 pixels at 96 dpi.
  setFixedSize(px(638), px(270));
}

// find rather than operator[], so an unknown name gives null without adding an entry.
QLabel* TQuilletF::Label(const std::string& name) const {
  auto it = labels_.find(name);
  return it == labels_.end() ? nullptr : it->second;
}

void TQuilletF::SetStatusText(const std::string& text) { status_panel_->setText(QString::fromStdString(text)); }

std::string TQuilletF::StatusText() const { return status_panel_->text().toStdString(); }

// shown_ keeps later show events, such as after a minimise, from starting the run again; the
// zero-delay timer queues the callback so it runs after showEvent returns and the window has
// painted.
void TQuilletF::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Start-up runs once the window stands on the screen.
  if (on_first_show) QTimer::singleShot(0, this, [this] { on_first_show(); });
}

// The flag is set before the base handler, which accepts the event, so any close of the window
// counts as a termination request.
void TQuilletF::closeEvent(QCloseEvent* event) {
  termination_requested_ = true;
  QMainWindow::closeEvent(event);
}

// The flags give the dialog a title bar and a close button and no other window buttons.
TSkippedF::TSkippedF(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("TSkippedF");
  setWindowTitle("Billing Generator Information");
  setModal(true);
  double dpi = screen() != nullptr ? screen()->logicalDotsPerInch() : 96;
  auto px = [dpi](int at_120) { return ScaleToScreen(at_120, dpi); };
  setFont(DialogFont(dpi / 120));

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::Box);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(px(4), px(2), px(550), px(399));

  struct Caption {
    const char* name;
    int left, top;
    const char* text;
  };
  for (const Caption& c : {Caption{"Label1", 8, 4, "The Billing Generator skipped the following matters:"},
                           Caption{"Label2", 132, 31, "Identifying Code"},
                           Caption{"Label3", 300, 31, "# Unbilled Fees/Costs"}}) {
    auto* label = new QLabel(QString::fromUtf8(c.text), this);
    label->setObjectName(c.name);
    PaintNavy(label, QPalette::WindowText);
    label->move(px(c.left), px(c.top));
    // adjustSize fits each caption to its text, so the captions have no fixed width.
    label->adjustSize();
  }

  case_list_ = new QPlainTextEdit(this);
  case_list_->setObjectName("MemoCaseList");
  case_list_->setReadOnly(true);
  case_list_->setFont(CaseListFont(dpi / 120));
  PaintNavy(case_list_, QPalette::Text);
  case_list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Both scroll bars stay off here; the vertical one is decided in showEvent once Show has counted
  // the lines.
  case_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  case_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  case_list_->setGeometry(px(128), px(48), px(313), px(89));

  instructions_ = new QPlainTextEdit(this);
  instructions_->setObjectName("MemoInstructions");
  instructions_->setReadOnly(true);
  instructions_->setFrameShape(QFrame::NoFrame);
  instructions_->setLineWrapMode(QPlainTextEdit::NoWrap);
  instructions_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  instructions_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  instructions_->setFocusPolicy(Qt::NoFocus);
  QPalette dialog_colour = instructions_->palette();
  // The base colour is set to the window colour, with no frame and no focus, so the instructions
  // read as plain dialog text.
  dialog_colour.setColor(QPalette::Base, dialog_colour.color(QPalette::Window));
  instructions_->setPalette(dialog_colour);
  instructions_->setGeometry(px(20), px(148), px(525), px(249));

  save_button_ = new QPushButton("&Rerun the billing generator for these matters now", this);
  save_button_->setObjectName("SaveBitBtn");
  save_button_->setGeometry(px(7), px(410), px(338), px(31));
  // accept makes exec return Accepted (kRerun); reject, also reached by the close button or
  // Escape, gives kExit.
  connect(save_button_, &QPushButton::clicked, this, &QDialog::accept);

  exit_button_ = new QPushButton("E&xit without rerunning now", this);
  exit_button_->setObjectName("ExitBitBtn");
  exit_button_->setGeometry(px(363), px(410), px(188), px(31));
  connect(exit_button_, &QPushButton::clicked, this, &QDialog::reject);

  setFixedSize(px(557), px(448));
  // The dialog stays hidden until Show runs it.
  hide();
}

SkippedChoice TSkippedF::Show(const std::vector<std::string>& case_lines,
                              const std::vector<std::string>& instructions) {
  case_list_->setPlainText(JoinLines(case_lines));
  instructions_->setPlainText(JoinLines(instructions));
  // Each line takes the list font's height and 5 pixels more; the list gets
  // a vertical scroll bar when they do not all fit.
  const int needed = static_cast<int>(case_lines.size()) * (case_list_->font().pixelSize() + 5);
  // Example: 5 case lines with a 10-pixel font need 5 * 15 = 75 pixels; the list is px(89), which
  // at 96 dpi is 71 pixels, so it scrolls.
  case_list_scrolls_ = case_list_->height() < needed;
  // exec blocks in its own event loop until a button or the close box ends the dialog.
  return exec() == QDialog::Accepted ? SkippedChoice::kRerun : SkippedChoice::kExit;
}

void TSkippedF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Set on the visible list, which lays out its scroll bars at once.
  case_list_->setVerticalScrollBarPolicy(case_list_scrolls_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // Keyboard focus starts on the exit button rather than on the rerun button.
  exit_button_->setFocus(Qt::OtherFocusReason);
}

SkippedChoice ScriptedSkippedDialog::Show(const std::vector<std::string>& case_lines,
                                          const std::vector<std::string>& instructions) {
  std::string text;
  for (const std::vector<std::string>* lines : {&case_lines, &instructions}) {
    // Every line, case lines first, is joined with "\r"; while text is still empty no separator is
    // added, so a leading empty line adds nothing.
    for (const std::string& line : *lines) text += (text.empty() ? "" : "\r") + line;
  }
  // Any answer other than "rerun" gives kExit.
  return messages_.Choose("Billing Generator Information", text, {"rerun", "exit"}, 1) == "rerun"
             ? SkippedChoice::kRerun
             : SkippedChoice::kExit;
}

}  // namespace cv
