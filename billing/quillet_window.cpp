#include "quillet_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <cmath>

namespace cv {

namespace {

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

// The named font where installed, else a close one: a rounded, informal
// sans serif, else the system's sans serif.
QFont WindowFont(double scale) {
  QFont font;
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"Comic Sans MS", "Comic Neue", "Comic Relief", "URW Gothic", "DejaVu Sans"}) {
    if (families.contains(QString::fromLatin1(name))) {
      font.setFamily(QString::fromLatin1(name));
      break;
    }
  }
  font.setPixelSize(ScaleToScreen(13, scale * 120));
  return font;
}

}  // namespace

int ScaleToScreen(int pixels_at_120_ppi, double screen_dpi) {
  if (screen_dpi <= 0) screen_dpi = 96;
  return static_cast<int>(std::lround(pixels_at_120_ppi * screen_dpi / 120.0));
}

TQuilletF::TQuilletF(QWidget* parent) : QMainWindow(parent) {
  setObjectName("TQuilletF");
  setWindowTitle("Corvanta Billing Generator");
  double dpi = screen() != nullptr ? screen()->logicalDotsPerInch() : 96;
  auto px = [dpi](int at_120) { return ScaleToScreen(at_120, dpi); };
  setFont(WindowFont(dpi / 120));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  for (const LabelSpec& spec : kLabels) {
    auto* label = new QLabel(QString::fromUtf8(spec.text), central);
    label->setObjectName(spec.name);
    label->move(px(spec.left), px(spec.top));
    label->resize(px(spec.width), px(18));
    labels_[spec.name] = label;
  }
  for (const char* type : {"LabelFees", "LabelDirectCosts", "LabelIndirectCosts", "LabelFinanceCharge", "LabelRetainer"})
    labels_[type]->setEnabled(false);
  close_button_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close", central);
  close_button_->setObjectName("BitBtn1");
  close_button_->move(px(540), px(180));
  close_button_->resize(px(88), px(30));
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
  status_panel_ = new QLabel("Checking: ", this);
  status_panel_->setObjectName("StatusBar1");
  status_panel_->setMinimumWidth(px(370));
  statusBar()->addWidget(status_panel_);
  statusBar()->setFixedHeight(px(26));
  statusBar()->setSizeGripEnabled(false);
  setFixedSize(px(638), px(270));
}

QLabel* TQuilletF::Label(const std::string& name) const {
  auto it = labels_.find(name);
  return it == labels_.end() ? nullptr : it->second;
}

void TQuilletF::SetStatusText(const std::string& text) { status_panel_->setText(QString::fromStdString(text)); }

std::string TQuilletF::StatusText() const { return status_panel_->text().toStdString(); }

void TQuilletF::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // Start-up runs once the window stands on the screen.
  if (on_first_show) QTimer::singleShot(0, this, [this] { on_first_show(); });
}

void TQuilletF::closeEvent(QCloseEvent* event) {
  termination_requested_ = true;
  QMainWindow::closeEvent(event);
}

TSkippedF::TSkippedF(QWidget* parent) : QDialog(parent) { setObjectName("TSkippedF"); }

}  // namespace cv
