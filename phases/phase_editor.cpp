#include "phase_editor.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QLineEdit>
#include <QResizeEvent>

#include "records/abort.h"
#include "records/record_files.h"

namespace cv {

namespace {
// The lookup fields' band at the top of the window.
constexpr int kLookupBandHeight = 84;
}  // namespace

TClientCaseLookF1::TClientCaseLookF1(VellumState& vellum, TDM& dm, QWidget* parent)
    : TClientCaseLookF(vellum, dm, parent) {
  setObjectName(QStringLiteral("ClientCaseLookF1"));
  setWindowTitle(QStringLiteral("ClientCaseLookF1"));
  Panel = new TPhasePanel(this);
  Panel->SetLookupFields(ClientCode, CaseSuffix);
  // None of the lookup fields is a Tab stop until the selection mode makes
  // it one; the band's own controls follow the last of them.
  for (LookupCombo* field : {ClientCode, ClientName, CaseSuffix, AlternateID}) field->setFocusPolicy(Qt::ClickFocus);
  setTabOrder(ClientCode, ClientName);
  setTabOrder(ClientName, CaseSuffix);
  setTabOrder(CaseSuffix, AlternateID);
  setTabOrder(AlternateID, Panel->ComboBoxGroupCode);
  connect(Panel, &TPhasePanel::ExitRequested, this, &TClientCaseLookF1::ProgramEndRequested);
  // The group code as wide as the case suffix field (with its button), the
  // amounts as wide as their longest values, the grid's rows one line high.
  Panel->ComboBoxGroupCode->setFixedWidth(CaseSuffix->width() + 24);
  for (QLineEdit* amount : {Panel->HoursEdit, Panel->DollarsEdit}) amount->setFixedWidth(CaseSuffix->width() + 16);
  Panel->StringGridPhases->verticalHeader()->setDefaultSectionSize(Panel->fontMetrics().height() + 6);
  resize(765, 540);
}

TClientCaseLookF1::~TClientCaseLookF1() {
  try {
    TClientCaseLookF1::FormDestroy();
  } catch (...) {
    // Closing fails silently.
  }
}

void TClientCaseLookF1::resizeEvent(QResizeEvent* event) {
  TClientCaseLookF::resizeEvent(event);
  Panel->setGeometry(8, kLookupBandHeight, width() - 16, height() - kLookupBandHeight - 8);
}

bool TClientCaseLookF1::FormShow() {
  const TPhasePanel::ShowOutcome outcome = Panel->FormShow(vellum().DataDir);
  return outcome != TPhasePanel::ShowOutcome::kEndProgram;
}

void TClientCaseLookF1::FormDestroy() {
  TClientCaseLookF::FormDestroy();
  if (files_closed_) return;
  files_closed_ = true;
  Panel->CloseFiles();
  for (int file : {1, 2})
    if (IsFileOpen(file)) CloseRecordFile(file);
}

void TClientCaseLookF1::changeEvent(QEvent* event) {
  TClientCaseLookF::changeEvent(event);
  // The suffix field's type-ahead timer runs only while the window is
  // active.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Timer1->stop();
}

void TClientCaseLookF1::ShowClientDetails() {
  if (!details_shown_) return;
  Panel->SetClientDetails(QString::fromStdString(dm().Client1_.FieldText("CCA")),
                          QString::fromStdString(dm().Client1_.FieldText("Phone 1")));
}

void TClientCaseLookF1::AfterClientExit(bool changed) {
  details_shown_ = true;
  ShowClientDetails();
  if (changed) {
    state().CaseSelected = false;
    // A change of the numeric order made while a case was selected applies
    // from here on.
    vellum().NumericOrderActive = vellum().NumericOrderChecked;
  }
}

void TClientCaseLookF1::ClientCodeExit() {
  if (vellum().StartingUp) return;
  const bool changed = UserChanged(ClientCode);
  TClientCaseLookF::ClientCodeExit();
  AfterClientExit(changed);
}

void TClientCaseLookF1::ClientNameExit() {
  if (vellum().StartingUp) return;
  const bool changed = UserChanged(ClientName);
  TClientCaseLookF::ClientNameExit();
  AfterClientExit(changed);
}

void TClientCaseLookF1::CaseSuffixExit() {
  if (vellum().StartingUp) return;
  TClientCaseLookF::CaseSuffixExit();
  ShowClientDetails();
}

void TClientCaseLookF1::AlternateIDExit() {
  if (vellum().StartingUp) return;
  TClientCaseLookF::AlternateIDExit();
  ShowClientDetails();
}

}  // namespace cv
