/*
 * A Qt form with four lookup fields: client code, client name, case suffix and alternate ID, bound
 * to Client1_ and Client2_ on the client file and Case1_ and Case2_ on the case file, which are
 * opened lazily on first entry. Connect runs each field's Enter method on entry and its
 * Exit/Validate method on leaving, after recording the entry text so UserChanged can tell edits; a
 * validated field fills the others from the matching record and moves the sibling table to it.
 * Table ranges are tracked by flags in state_ so each is cancelled once. Case-suffix keys are
 * handled one by one with a type-ahead buffer. focus_returns_ counts queued focus moves so the
 * enter/exit handlers ignore the focus events those moves cause.
 */
#include "client_case_lookup.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QWheelEvent>
#include <cctype>
#include <cstdio>

#include "key_codes.h"
#include "platform/files.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "screen_utils.h"

namespace cv {

namespace {

using platform::MsgButtons;
using platform::MsgKind;

// Upper bound of the suffix part of a case range: each per-client range runs from an empty suffix
// up to this.
constexpr const char* kHighSuffix = "ZZZZZZZ";
constexpr const char* kContact = "Please contact Halvard, Inc. for assistance.";

// Strips spaces only; an empty or all-space text gives an empty string.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Pads on the left to seven columns, e.g. "12" becomes five spaces then "12"; a longer text is
// kept whole, up to 31 characters.
std::string Right7(const std::string& text) {
  char out[32];
  std::snprintf(out, sizeof out, "%7s", text.c_str());
  return out;
}

// Pads on the right to seven columns, e.g. "12" becomes "12" then five spaces.
std::string Left7(const std::string& text) {
  char out[32];
  std::snprintf(out, sizeof out, "%-7s", text.c_str());
  return out;
}

std::string Text(const QLineEdit* field) { return field->text().toStdString(); }

// The first seven characters of a field, trimmed.
std::string First7(const QLineEdit* field) { return Trim(Text(field).substr(0, 7)); }

// The hourglass while the tables are opened or rebuilt.
struct Hourglass {
  // The destructor restores the cursor, so it comes back even when opening a table throws Abort.
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

// Turns the typed text into the values of the client-by-name key (last
// name, then first name): "Abbott, Je" is ["Abbott", "Je"]. Names are kept
// with a capital first letter and the key compares letters as they are, so
// a name typed in small letters is looked up with its first letter capital.
std::vector<std::string> NameKey(const std::string& typed) {
  // Only the first byte is raised; the rest stays as typed, so "abbott" searches as "Abbott".
  auto capital = [](std::string name) {
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
  };
  const size_t comma = typed.find(',');
  // With no comma the key is the last name alone, e.g. "smi" gives ["Smi"].
  if (comma == std::string::npos) return {capital(typed)};
  std::string first = typed.substr(comma + 1);
  // Only one space after the comma is dropped: "Abbott,  Je" keeps a space before "Je".
  if (!first.empty() && first.front() == ' ') first.erase(0, 1);
  return {capital(typed.substr(0, comma)), capital(first)};
}

void PostKey(QWidget* to, int key) {
  if (!to) return;
  // Posted, not sent: the press and release arrive from the event loop after the current key
  // handler has returned.
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// A Tab key press for the control that has the focus (in `window`'s window
// when no window of the program is active).
void SynthesizeTab(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus && window) focus = window->window()->focusWidget();
  PostKey(focus, Qt::Key_Tab);
}

}  // namespace

// Builds the labels and fields, lays them out, binds each field to its table and columns, and
// wires the key hooks, enter/exit handlers and the 25 ms timer; no table is opened here.
TClientCaseLookF::TClientCaseLookF(VellumState& vellum, TDM& dm, QWidget* parent)
    : QWidget(parent), vellum_(vellum), dm_(dm) {
  setObjectName(QStringLiteral("ClientCaseLookF"));
  ApplyFormStyle(*this);
  // FormCreate
  state_.CaseSelected = false;
  const char* captions[4] = {"Client Code", "Client Name", "Case Suffix", "Alternate ID"};
  const char* names[4] = {"ClientCode", "ClientName", "CaseSuffix", "AlternateID"};
  const int tags[4] = {kClientCodeTag, kClientNameTag, kCaseSuffixTag, kAlternateIdTag};
  LookupCombo* fields[4];
  // The filter routes each field's events through eventFilter, which is how wheel events are
  // swallowed.
  for (int i = 0; i < 4; ++i) {
    labels_[i] = new QLabel(QString::fromLatin1(captions[i]), this);
    fields[i] = new LookupCombo(this);
    fields[i]->setObjectName(QString::fromLatin1(names[i]));
    fields[i]->SetTag(tags[i]);
    fields[i]->installEventFilter(this);
  }
  ClientCode = fields[0];
  ClientName = fields[1];
  CaseSuffix = fields[2];
  AlternateID = fields[3];
  resize(765, 84);
  labels_[0]->setGeometry(8, 8, 90, 20);
  ClientCode->setGeometry(100, 8, 90, 22);
  labels_[1]->setGeometry(220, 8, 90, 20);
  ClientName->setGeometry(310, 8, 300, 22);
  labels_[2]->setGeometry(8, 44, 90, 20);
  CaseSuffix->setGeometry(100, 44, 90, 22);
  labels_[3]->setGeometry(220, 44, 90, 20);
  AlternateID->setGeometry(310, 44, 220, 22);

  // The case suffix field in a fixed-pitch face, as wide as seven letters of
  // its list with room for a scroll bar; the client code field alike.
  QFont fixed(QStringLiteral("Courier New"), 9);
  fixed.setFixedPitch(true);
  fixed.setStyleHint(QFont::Monospace);
  CaseSuffix->setFont(fixed);
  CaseSuffix->SetListFont(fixed);
  const QFontMetrics metrics(CaseSuffix->ListFont());
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Seven advances of 'i' (any glyph in a fixed-pitch face) plus the scroll bar and 4 px, at least
  // 18, then 4 more; e.g. 7 px glyphs and a 16 px bar give 49+16+4 = 69, plus 4 = 73.
  const int width = std::max(7 * metrics.horizontalAdvance(QLatin1Char('i')) + scroll_bar + 4, 18) + 4;
  const int right = CaseSuffix->geometry().right();
  // Keeps the right edge where it was and resizes leftward; the client code field then takes the
  // same x and width so the two line up.
  CaseSuffix->setGeometry(right - width + 1, CaseSuffix->y(), width, CaseSuffix->height());
  ClientCode->setGeometry(CaseSuffix->x(), ClientCode->y(), width, ClientCode->height());
  ClientCode->setFont(fixed);
  QFont alternate = AlternateID->font();
  alternate.setPointSize(fixed.pointSize());
  AlternateID->setFont(alternate);
  QFont alternate_list = alternate;
  // One point smaller than the field's face, never below 1.
  alternate_list.setPointSize(std::max(1, fixed.pointSize() - 1));
  AlternateID->SetListFont(alternate_list);

  ClientCode->setMaxLength(7);
  ClientCode->SetUpperCase(true);
  CaseSuffix->setMaxLength(7);
  CaseSuffix->SetUpperCase(true);
  AlternateID->setMaxLength(20);
  for (LookupCombo* f : fields) f->SetListFont(f == AlternateID ? alternate_list : f->ListFont());
  // The name and code lists use the field's own face, for ClientCode the fixed face set above.
  ClientName->SetListFont(ClientName->font());
  ClientCode->SetListFont(ClientCode->font());

  ClientCode->SetTable(&dm_.Client1_);
  ClientCode->SetLookupField("Client Code");
  ClientCode->SetColumns({{"Client Code", 10, "Client Code"}, {"LastCommaFirst", 45, "LastCommaFirst"}, {"City", 28, "City"}});
  ClientName->SetTable(&dm_.Client2_);
  ClientName->SetLookupField("LastCommaFirst");
  // Typed text is turned into the two-part name key before searching.
  ClientName->SetSearchKey(NameKey);
  ClientName->SetColumns({{"LastCommaFirst", 45, "LastCommaFirst"}, {"Client Code", 11, "Client Code"}, {"City", 28, "City"}});
  // No lookup field or columns here: PrepareCaseSuffixList chooses them on each entry, by client
  // code and sort order.
  CaseSuffix->SetTable(&dm_.Case1_);
  AlternateID->SetTable(&dm_.Case2_);
  AlternateID->SetLookupField("Alternate ID");
  AlternateID->SetColumns({{"Alternate ID", 23, "Alternate ID"},
                           {"Client Code", 9, "Client Code"},
                           {"LeftJustCaseSuffix", 9, "LeftJustCaseSuffix"},
                           {"Description Line 1", 38, "Description Line 1"},
                           {"Case Status 1", 3, "Case Status 1"},
                           {"Resp Atty 1", 6, "Resp Atty 1"}});
  ColourLookupCombos(*this);

  for (LookupCombo* f : fields) {
    // The hook's result decides whether the key is consumed; the case suffix has its own handler
    // and the other three share ClientNameKeyPress.
    f->SetKeyHook([this, f](QKeyEvent* event) {
      return f == CaseSuffix ? CaseSuffixKeyDown(event) : ClientNameKeyPress(f, event);
    });
  }
  Connect(ClientCode, &TClientCaseLookF::ClientCodeEnter, &TClientCaseLookF::ClientCodeExit);
  Connect(ClientName, &TClientCaseLookF::ClientNameEnter, &TClientCaseLookF::ClientNameExit);
  Connect(CaseSuffix, &TClientCaseLookF::CaseSuffixEnter, &TClientCaseLookF::CaseSuffixExit);
  Connect(AlternateID, &TClientCaseLookF::AlternateIDEnter, &TClientCaseLookF::AlternateIDExit);
  connect(ClientCode, &LookupCombo::closedUp, this, [this] { ClientCodeCloseUp(); });
  connect(ClientName, &LookupCombo::closedUp, this, [this] { ClientNameCloseUp(); });
  connect(ClientCode, &LookupCombo::keyTaken, this, [this] { ClientCodeChange(); });

  // Started only for the alphabetical suffix list without a client code; Timer1Timer then
  // refreshes the completion while typing.
  Timer1 = new QTimer(this);
  Timer1->setInterval(25);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The qualified call runs this class's FormDestroy; exceptions are swallowed because a destructor
// must not throw.
TClientCaseLookF::~TClientCaseLookF() {
  try {
    TClientCaseLookF::FormDestroy();
  } catch (...) {
    // Closing fails silently.
  }
}

// The index ties the field to its slot in entry_text_; any field other than the first three maps
// to 3.
void TClientCaseLookF::Connect(LookupCombo* field, void (TClientCaseLookF::*enter)(),
                               void (TClientCaseLookF::*exit)()) {
  const int index = field == ClientCode ? 0 : field == ClientName ? 1 : field == CaseSuffix ? 2 : 3;
  connect(field, &LookupCombo::entered, this, [this, field, enter, index] {
    // A queued focus move is pending; the enter it causes neither retakes the snapshot nor runs
    // the handler.
    if (focus_returns_ > 0) return;
    // Snapshot taken before the handler so UserChanged compares with what the field held on
    // arrival.
    entry_text_[index] = Text(field);
    try {
      (this->*enter)();
    } catch (const Abort& failure) {
      // An Abort from the handler is shown as an error instead of leaving the Qt slot.
      platform::ShowError(failure.what());
    }
  });
  connect(field, &LookupCombo::exited, this, [this, exit] {
    if (focus_returns_ > 0) return;
    try {
      (this->*exit)();
    } catch (const Abort& failure) {
      platform::ShowError(failure.what());
    }
  });
}

// Compares the current text with the snapshot taken at the field's last counted entry.
bool TClientCaseLookF::UserChanged(const LookupCombo* field) const {
  const int index = field == ClientCode ? 0 : field == ClientName ? 1 : field == CaseSuffix ? 2 : 3;
  return Text(field) != entry_text_[index];
}

// destroyed_ makes a second call do nothing; stops the timer and closes whichever tables are open.
void TClientCaseLookF::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  Timer1->stop();
  for (LookupTable* table : {&dm_.Client1_, &dm_.Client2_, &dm_.Case1_, &dm_.Case2_})
    if (table->IsOpen()) table->Close();
}

// Accepted here so wheel events on the form do not reach its parent.
void TClientCaseLookF::wheelEvent(QWheelEvent* event) { event->accept(); }

bool TClientCaseLookF::eventFilter(QObject* watched, QEvent* event) {
  // The wheel never scrolls or changes a lookup field.
  if (event->type() == QEvent::Wheel) return true;
  return QWidget::eventFilter(watched, event);
}

void TClientCaseLookF::ShowAtField(LookupCombo* field, const std::string& text, int dx) {
  const QPoint at = field->mapToGlobal(QPoint(dx, 30));
  platform::ShowAt(MsgKind::Information, text, MsgButtons::Ok, at.x(), at.y());
}

// Raises focus_returns_ now and lowers it in the queued call, so the exit and enter caused by this
// focus move are skipped; the field is focused with its text selected after the current event
// finishes.
void TClientCaseLookF::ReturnFocus(LookupCombo* field) {
  ++focus_returns_;
  QMetaObject::invokeMethod(
      this,
      [this, field] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        --focus_returns_;
      },
      Qt::QueuedConnection);
}

std::string TClientCaseLookF::ClientCodeText() const { return Trim(Text(ClientCode)); }

// ---------------------------------------------------------------------------
// Opening the tables

void TClientCaseLookF::OpenClientTables() {
  // client_tables_open_ is never reset, so the tables are opened once per form and later calls
  // return at once.
  if (client_tables_open_) return;
  Hourglass hourglass;
  const std::string name = vellum_.DataDir + "\\yclient.cf;RES:YCLIENT";
  for (LookupTable* table : {&dm_.Client1_, &dm_.Client2_}) {
    if (table->IsOpen()) table->Close();
    // Both tables open the same file; the key numbers below distinguish them: 1 for Client1_, 3
    // for Client2_.
    table->SetTableName(name);
  }
  dm_.Client1_.SetKeyNumber(1);
  dm_.Client2_.SetKeyNumber(3);
  dm_.Client1_.Open();
  dm_.Client2_.Open();
  client_tables_open_ = true;
  const std::string saved = vellum_.DataDir + "\\ClntSave.cf";
  // When ClntSave.cf is absent it is copied from Yclient.clo in the program folder; a failed copy
  // only shows a message and the tables stay open.
  if (!platform::Files().Exists(saved)) {
    if (!platform::Files().Copy(vellum_.ProgramDir + "\\Yclient.clo", saved, true)) {
      platform::ShowError(
          "Your ClntSave.Cf file is missing and Corvanta was unable\rto create a new one.\r"
          "Please contact Halvard, Inc. for assistance.");
    }
  }
}

void TClientCaseLookF::OpenCaseTables() {
  if (case_tables_open_) return;
  Hourglass hourglass;
  // Case1_ takes Client1_ as its client lookup, so the client tables are opened first.
  OpenClientTables();
  const std::string name = vellum_.DataDir + "\\ycase.cf;RES:YCASE";
  for (LookupTable* table : {&dm_.Case1_, &dm_.Case2_}) {
    if (table->IsOpen()) table->Close();
    table->SetTableName(name);
  }
  dm_.Case1_.SetClientLookup(&dm_.Client1_);
  // A key number set before opening is kept; only 0 becomes 1.
  if (dm_.Case1_.KeyNumber() == 0) dm_.Case1_.SetKeyNumber(1);
  dm_.Case1_.Open();
  dm_.Case2_.SetKeyNumber(3);
  dm_.Case2_.Open();
  // Case2_ starts ranged; AltIdRangeSet records this so RemoveAltIdRange can cancel it later.
  dm_.Case2_.SetRange({"                   0"}, {"zzzzzzzzzzzzzzzzzzzz"});
  state_.AltIdRangeSet = true;
  case_tables_open_ = true;
}

// ---------------------------------------------------------------------------
// Client code

void TClientCaseLookF::ClientCodeEnter() {
  OpenClientTables();
  ClientCode->selectAll();
}

// The flag makes repeat calls harmless; each cancel is followed by a refresh of the table.
void TClientCaseLookF::RemoveClientCodeRange() {
  if (!state_.ClientCodeRangeSet) return;
  state_.ClientCodeRangeSet = false;
  dm_.Client1_.CancelRange();
  dm_.Client1_.Refresh();
}

void TClientCaseLookF::RemoveClientNameRange() {
  if (!state_.ClientNameRangeSet) return;
  state_.ClientNameRangeSet = false;
  dm_.Client2_.CancelRange();
  dm_.Client2_.Refresh();
}

void TClientCaseLookF::ClientCodeCloseUp() { RemoveClientCodeRange(); }

// Runs on each key taken: when the seventh character was just typed at the end with nothing
// selected, a posted Tab moves to the next control.
void TClientCaseLookF::ClientCodeChange() {
  // The seventh character typed moves on by itself.
  if (ClientCode->hasFocus() && ClientCode->text().size() == 7 && ClientCode->cursorPosition() == 7 &&
      !ClientCode->hasSelectedText())
    SynthesizeTab(this);
}

void TClientCaseLookF::ClientCodeExit() { ValidateClientCode(); }

void TClientCaseLookF::ValidateClientCode() {
  // An edited code invalidates the other three fields; leaving the field unchanged keeps them.
  if (UserChanged(ClientCode)) {
    ClientName->clear();
    CaseSuffix->clear();
    AlternateID->clear();
  }
  RemoveClientCodeRange();
  if (!ClientCode->AutoDropDown()) SetLookupSearch(*ClientCode, true, &state_);
  const std::string code = Text(ClientCode);
  // An empty code clears the name and makes no lookup.
  if (Trim(code).empty()) {
    ClientName->clear();
    return;
  }
  OpenClientTables();
  // The nearest record counts only when its code equals the trimmed text; e.g. with "ABC" nearest,
  // typing "AB" shows the no-such-client box.
  dm_.Client1_.FindNearest({code});
  const std::string found = dm_.Client1_.FieldText("Client Code");
  if (dm_.Client1_.Eof() || found != Trim(code)) {
    // The text stays as typed and the focus moves on.
    ShowAtField(ClientCode, kNoSuchClient, 20);
    return;
  }
  ClientName->setText(QString::fromStdString(dm_.Client1_.FieldText("LastCommaFirst")));
  // Moves the name table to the same client so the name list opens there.
  dm_.Client2_.GotoCurrent(dm_.Client1_);
}

// ---------------------------------------------------------------------------
// Client name

void TClientCaseLookF::ClientNameEnter() { OpenClientTables(); }

void TClientCaseLookF::ClientNameCloseUp() { RemoveClientNameRange(); }

void TClientCaseLookF::ClientNameExit() { ValidateClientName(); }

void TClientCaseLookF::ValidateClientName() {
  if (UserChanged(ClientName)) {
    ClientCode->clear();
    CaseSuffix->clear();
    AlternateID->clear();
  }
  RemoveClientNameRange();
  OpenClientTables();
  const std::string text = Text(ClientName);
  // The field looks its text up in its table.
  dm_.Client2_.FindNearest(NameKey(text));
  const std::string name = dm_.Client2_.FieldText("LastCommaFirst");
  if (dm_.Client2_.Eof() || text != name) {
    // An emptied name empties the code too and lets focus leave; any other unmatched text, which
    // must equal the stored name exactly, shows the box and takes the focus back.
    if (Trim(text).empty()) {
      ClientCode->clear();
    } else {
      ShowAtField(ClientName, kClientNotInList, -20);
      ReturnFocus(ClientName);
    }
    return;
  }
  const std::string code = dm_.Client2_.FieldText("Client Code");
  // Only a differing code is replaced and Client1_ moved, so a matching pair is left alone.
  if (ClientCodeText() != code) {
    ClientCode->setText(QString::fromStdString(code));
    dm_.Client1_.GotoCurrent(dm_.Client2_);
  }
}

// ---------------------------------------------------------------------------
// Case suffix

void TClientCaseLookF::CaseSuffixEnter() { PrepareCaseSuffixList(); }

// Ranges Case1_ to every suffix of Client1_'s current client and remembers the bounds and key, so
// PrepareCaseSuffixList and NarrowCase1 can tell whether a range must be set again; the bounds put
// the client first, so callers switch keys 5 and 6 to 4 and 1 beforehand.
void TClientCaseLookF::SetCaseRangeForClient() {
  const std::string client = dm_.Client1_.FieldText("Client Code");
  dm_.Case1_.SetRange({client, ""}, {client, kHighSuffix});
  state_.CaseRangeSet = true;
  state_.SavedCaseRange = {client, "", client, kHighSuffix, dm_.Case1_.KeyNumber()};
}

void TClientCaseLookF::ClearCaseRange() {
  // The remembered range is forgotten even when none is set, so the next NarrowCase1 always sets
  // one.
  state_.SavedCaseRange = SavedRange{};
  if (state_.CaseRangeSet) {
    state_.CaseRangeSet = false;
    if (dm_.Case1_.IsOpen()) {
      dm_.Case1_.CancelRange();
      dm_.Case1_.Refresh();
    }
  }
}

void TClientCaseLookF::PrepareCaseSuffixList() {
  OpenCaseTables();
  const std::string field = CaseSuffix->LookupField();
  // Re-entry after a case was chosen, with a client code and a per-client list: the setup is kept,
  // and the range is set again only when it no longer covers the current client's full suffix
  // span.
  if (state_.CaseSelected && !ClientCodeText().empty() && (field == "LeftJustCaseSuffix" || field == "RJCaseClient")) {
    const SavedRange& saved = state_.SavedCaseRange;
    if (state_.CaseRangeSet && (saved.start_client != dm_.Client1_.FieldText("Client Code") ||
                                !saved.start_suffix.empty() || saved.end_suffix != kHighSuffix))
      SetCaseRangeForClient();
    if (field == "LeftJustCaseSuffix" && CaseSuffix->ListVisible()) CaseSuffix->CloseUp(true);
    return;
  }
  Hourglass hourglass;
  // Kept while Case1_ is reopened and the lookup rebuilt, then put back at the end with up to
  // seven characters selected.
  const QString remembered = CaseSuffix->text();
  dm_.Case1_.Close();
  ClearCaseRange();
  // Key 0 while closed; the branch below sets 4, 1, 5 or 6.
  dm_.Case1_.SetKeyNumber(0);
  CaseSuffix->ClearColumns();
  dm_.Case1_.SetTableName(vellum_.DataDir + "\\ycase.cf;RES:YCASE");
  dm_.Case1_.Open();
  const bool numeric = vellum_.NumericOrderActive;
  Timer1->stop();
  // With a client code, key 4 (alphabetical) or 1 (numeric) is ranged to that client and searched
  // as [client, suffix]; without one, key 5 or 6 is searched by suffix alone. Numeric order
  // right-justifies the typed suffix, e.g. "12" searches as five spaces then "12".
  if (!ClientCodeText().empty()) {
    // The client code is padded to seven columns before the search lambdas capture it.
    const std::string client = Left7(ClientCodeText());
    if (!numeric) {
      dm_.Case1_.SetKeyNumber(4);
      CaseSuffix->SetLookupField("LeftJustCaseSuffix");
      CaseSuffix->SetColumns({{"LeftJustCaseSuffix", 9, ""}, {"Description Line 1", 30, ""}, {"Case Status 1", 3, ""}, {"Resp Atty 1", 6, ""}});
      CaseSuffix->SetSearchKey([client](const std::string& typed) { return std::vector<std::string>{client, typed}; });
      SetCaseRangeForClient();
      SetLookupSearch(*CaseSuffix, true, &state_);
    } else {
      dm_.Case1_.SetKeyNumber(1);
      CaseSuffix->SetLookupField("RJCaseClient");
      CaseSuffix->SetColumns({{"RJCaseClient", 7, ""}, {"Description Line 1", 30, ""}, {"Case Status 1", 3, ""}, {"Resp Atty 1", 6, ""}});
      CaseSuffix->SetSearchKey([client](const std::string& typed) { return std::vector<std::string>{client, Right7(typed)}; });
      SetCaseRangeForClient();
      SetLookupSearch(*CaseSuffix, false, &state_);
    }
  } else {
    if (!numeric) {
      dm_.Case1_.SetKeyNumber(5);
      CaseSuffix->SetLookupField("CaseClient");
      CaseSuffix->SetColumns({{"CaseClient", 7, "CaseClient"}, {"ClientName", 35, "ClientName"}, {"Description Line 1", 30, "Description Line 1"}, {"Case Status 1", 3, ""}, {"Resp Atty 1", 6, ""}});
      CaseSuffix->SetSearchKey([](const std::string& typed) { return std::vector<std::string>{typed}; });
      // Only this setup starts the completion timer; it was stopped above for the others.
      Timer1->start();
    } else {
      dm_.Case1_.SetKeyNumber(6);
      CaseSuffix->SetLookupField("RJCaseClient");
      CaseSuffix->SetColumns({{"RJCaseClient", 7, ""}, {"ClientName", 35, "ClientName"}, {"Description Line 1", 30, ""}, {"Case Status 1", 3, ""}, {"Resp Atty 1", 6, ""}});
      CaseSuffix->SetSearchKey([](const std::string& typed) { return std::vector<std::string>{Right7(typed)}; });
      SetLookupSearch(*CaseSuffix, false, &state_);
    }
    // With nothing remembered the list starts at the first record.
    if (Trim(remembered.toStdString()).empty()) dm_.Case1_.First();
    state_.SuffixTypeAhead.clear();
    state_.SuffixTyping = false;
  }
  CaseSuffix->setText(remembered);
  CaseSuffix->setSelection(0, std::min<int>(7, static_cast<int>(remembered.size())));
}

// Does nothing when the same range on the same key is set already. Key 6's bounds are swapped:
// {"", " 12", high, high, 6} ranges from (" 12", "") to (high, high).
void TClientCaseLookF::NarrowCase1(const SavedRange& range) {
  if (state_.CaseRangeSet && state_.SavedCaseRange == range) return;
  if (dm_.Case1_.KeyNumber() != range.key) dm_.Case1_.SetKeyNumber(range.key);
  // Key 6 holds the suffix before the client code.
  if (range.key == 6) {
    dm_.Case1_.SetRange({range.start_suffix, range.start_client}, {range.end_suffix, range.end_client});
  } else {
    dm_.Case1_.SetRange({range.start_client, range.start_suffix}, {range.end_client, range.end_suffix});
  }
  state_.SavedCaseRange = range;
  state_.CaseRangeSet = true;
}

void TClientCaseLookF::ResetTypeAhead() {
  state_.SuffixTypeAhead.clear();
  state_.SuffixTyping = false;
}

void TClientCaseLookF::ShowCompletion() {
  // Shows the current record's suffix when it begins with the typed letters, selecting the untyped
  // tail backward so the cursor stays after the typed part; e.g. "AB" over "ABCD" shows "ABCD"
  // with "CD" selected.
  const std::string& typed = state_.SuffixTypeAhead;
  const std::string suffix = dm_.Case1_.FieldText("LeftJustCaseSuffix");
  if (typed.empty() || dm_.Case1_.Eof() || suffix.compare(0, typed.size(), typed) != 0) return;
  const QString shown = QString::fromStdString(suffix.substr(0, 7));
  if (CaseSuffix->text() == shown && CaseSuffix->cursorPosition() == static_cast<int>(typed.size())) return;
  CaseSuffix->setText(shown);
  CaseSuffix->setSelection(static_cast<int>(shown.size()), static_cast<int>(typed.size()) - static_cast<int>(shown.size()));
}

void TClientCaseLookF::ExtendTypeAhead(const QString& character) {
  state_.SuffixTyping = true;
  state_.SuffixTypeAhead += character.toUpper().toStdString();
  if (state_.SuffixTypeAhead.size() > 7) state_.SuffixTypeAhead.resize(7);
  CaseSuffix->setText(QString::fromStdString(state_.SuffixTypeAhead));
  // In numeric order only the text is shown: no search, list or completion.
  if (vellum_.NumericOrderActive) return;
  CaseSuffix->Search(state_.SuffixTypeAhead);
  if (CaseSuffix->AutoDropDown() && !CaseSuffix->ListVisible()) CaseSuffix->DropDown();
  ShowCompletion();
  // The seventh character typed moves on by itself.
  const QString text = CaseSuffix->text();
  if (text.size() == 7 && CaseSuffix->cursorPosition() == 7 && !CaseSuffix->hasSelectedText() &&
      text.back() != QLatin1Char(' '))
    SynthesizeTab(this);
}

// Returns true when the key is consumed, false to let the field handle it.
bool TClientCaseLookF::CaseSuffixKeyDown(QKeyEvent* event) {
  LookupCombo& field = *CaseSuffix;
  int key = vk::KeyCodeOf(*event);
  if (key == vk::kEnter) {
    SynthesizeTab(this);
    return true;
  }
  const bool numeric = vellum_.NumericOrderActive;
  // An empty text counts as wholly selected.
  const bool whole = field.text().isEmpty() || (field.hasSelectedText() && field.selectedText() == field.text());
  // Typing over a wholly selected text starts a new type-ahead.
  if (whole) state_.SuffixTypeAhead.clear();
  // Right arrow is consumed at the seventh column or over a whole selection.
  if (key == vk::kRight && (field.cursorPosition() >= 7 || whole)) return true;
  QString character = event->text();
  // Keypad digits and both minus keys take their main-keyboard codes and characters, so the checks
  // below treat them alike.
  if (key >= vk::kNumpad0 && key <= vk::kNumpad9) {
    character = QString::number(key - vk::kNumpad0);
    key = vk::kDigit0 + (key - vk::kNumpad0);
  } else if (key == vk::kSubtract || key == vk::kMinus) {
    character = QStringLiteral("-");
    key = '-';
  }

  // In numeric order a space with text present right-justifies the first seven characters and
  // narrows Case1_ to suffixes from that one on, for the client on key 1 or for all clients on key
  // 6, then opens the list.
  if (numeric && key == vk::kSpace && !Trim(Text(&field)).empty()) {
    const std::string suffix = Right7(First7(&field));
    field.setText(QString::fromStdString(suffix));
    const std::string client = ClientCodeText();
    if (!client.empty()) {
      NarrowCase1({client, suffix, client, kHighSuffix, 1});
    } else {
      NarrowCase1({"", suffix, kHighSuffix, kHighSuffix, 6});
    }
    field.DropDown();
    // Only state 0 posts the Down/Up pair; 1 moves to 2, and any other value goes back to 0.
    switch (vellum_.SuffixKeyState) {
      case 0:
        PostKey(&field, Qt::Key_Down);
        PostKey(&field, Qt::Key_Up);
        break;
      case 1: vellum_.SuffixKeyState = 2; break;
      default: vellum_.SuffixKeyState = 0; break;
    }
    return true;
  }
  // Numeric text is cut to seven characters before filtering, except on Tab.
  if (numeric && key != vk::kTab && field.text().size() > 7) field.setText(field.text().left(7));

  const bool list_was_open = field.ListVisible();
  FilterLookupKey(field, key, &state_);
  // With the list closed after filtering and the text not wholly selected, the key goes to the
  // field and type-ahead ends; in numeric order this applies only when the list had been open, and
  // the field is emptied.
  if (!field.ListVisible() && !whole && (!numeric || list_was_open)) {
    ResetTypeAhead();
    if (numeric) field.clear();
    return false;
  }
  switch (key) {
    case vk::kBackspace:
    case vk::kDelete:
    case vk::kPageUp:
    case vk::kPageDown:
    case vk::kUp:
    case vk::kDown:
      ResetTypeAhead();
      return false;
    case vk::kLeft:
    case vk::kRight:
    case vk::kHome:
    case vk::kEnd:
      return false;
    default:
      break;
  }
  // Key codes 33 to 57 and 65 to 127 count as typing; the character must also be a single
  // printable one.
  const bool types = (key >= 33 && key <= 57) || (key >= 65 && key <= 127);
  if (types && character.size() == 1 && character[0].isPrint()) {
    ExtendTypeAhead(character);
    return true;
  }
  // Every other key is dropped.
  FilterLookupKey(field, 0, &state_);
  return true;
}

// Fires every 25 ms while running, but acts only during type-ahead, in alphabetical order and
// without a client code.
void TClientCaseLookF::Timer1Timer() {
  if (!state_.SuffixTyping || vellum_.NumericOrderActive || !ClientCodeText().empty()) return;
  ShowCompletion();
}

// Shared by the three fields other than the case suffix: Enter becomes a Tab, other keys are
// filtered and passed on.
bool TClientCaseLookF::ClientNameKeyPress(LookupCombo* field, QKeyEvent* event) {
  const int key = vk::KeyCodeOf(*event);
  if (key == vk::kEnter) {
    SynthesizeTab(this);
    return true;
  }
  FilterLookupKey(*field, key, &state_);
  return false;
}

// Keys 4 and 5 take the suffix left-justified, all others right-justified: "12" becomes "12" plus
// five spaces, or five spaces plus "12".
std::string TClientCaseLookF::CaseSuffixSearchText() const {
  const int key = dm_.Case1_.KeyNumber();
  return key == 4 || key == 5 ? Left7(First7(CaseSuffix)) : Right7(First7(CaseSuffix));
}

void TClientCaseLookF::CaseSuffixExit() { ValidateCaseSuffix(); }

void TClientCaseLookF::RemoveAltIdRange() {
  if (!state_.AltIdRangeSet) return;
  dm_.Case2_.CancelRange();
  state_.AltIdRangeSet = false;
}

void TClientCaseLookF::ValidateCaseSuffix() {
  ResetTypeAhead();
  if (Trim(Text(CaseSuffix)).empty()) {
    AlternateID->clear();
    return;
  }
  OpenCaseTables();
  const std::string client = ClientCodeText();
  const std::string suffix = First7(CaseSuffix);
  if (!client.empty()) {
    // A range left over from another client is dropped before searching.
    if (state_.CaseRangeSet && Trim(dm_.Case1_.FieldText("Client Code")) != client) ClearCaseRange();
    const int key = dm_.Case1_.KeyNumber();
    const std::string client_part = Left7(client);
    const std::string suffix_part = CaseSuffixSearchText();
    try {
      // Keys 5 and 6 put the suffix before the client, so the search parts are swapped.
      if (key == 5 || key == 6) {
        dm_.Case1_.FindNearest({suffix_part, client_part});
      } else {
        dm_.Case1_.FindNearest({client_part, suffix_part});
      }
    } catch (const Abort&) {
      // Positioning errors are ignored: the check below reports.
    }
    // Accepted only when both the trimmed suffix and the client match the record found.
    if (!dm_.Case1_.Eof() && Trim(dm_.Case1_.FieldText("LeftJustCaseSuffix")) == suffix &&
        Trim(dm_.Case1_.FieldText("Client Code")) == client) {
      // Switches from the all-clients key to its per-client one (5 to 4, 6 to 1) and returns to
      // the same record by position.
      if (key == 5 || key == 6) {
        const int32_t position = dm_.Case1_.Position();
        dm_.Case1_.SetKeyNumber(key == 5 ? 4 : 1);
        dm_.Case1_.GotoPosition(position);
      }
      RemoveAltIdRange();
      try {
        dm_.Case2_.GotoCurrent(dm_.Case1_);
      } catch (const Abort&) {
      }
      AlternateID->setText(QString::fromStdString(dm_.Case2_.FieldText("Alternate ID")));
      state_.CaseSelected = true;
      return;
    }
    ShowAtField(CaseSuffix, kNoSuchCase, 20);
    // Focus is taken back only when it has already left the field.
    if (!CaseSuffix->hasFocus()) ReturnFocus(CaseSuffix);
    return;
  }

  // No client code: the case's client is found from the case.
  if (state_.CaseRangeSet) ClearCaseRange();
  // Without a client the suffix is shown in the current order's width: right-justified in numeric
  // order, left otherwise.
  const std::string shown = vellum_.NumericOrderActive ? Right7(suffix) : Left7(suffix);
  CaseSuffix->setText(QString::fromStdString(shown));
  // When Case2_ sits on a record with this suffix and Case1_ does not, Case1_ is moved there
  // first; a failed move shows the error and stops.
  if (suffix != Trim(dm_.Case1_.FieldText("LeftJustCaseSuffix")) && dm_.Case2_.IsOpen() && !dm_.Case2_.Eof() &&
      Trim(dm_.Case2_.FieldText("LeftJustCaseSuffix")) == suffix) {
    try {
      dm_.Case1_.GotoCurrent(dm_.Case2_);
    } catch (const Abort& failure) {
      platform::ShowError(std::string(
                              "An error was encountered while attempting to obtain a record position in the case "
                              "file.\r\r") +
                          failure.what() + "\r\r" + "Please try your selection again.  If this error persists, please " +
                          "contact Halvard, Inc. for assistance.");
      return;
    }
  }
  if (dm_.Case1_.Eof() || suffix != Trim(dm_.Case1_.FieldText("LeftJustCaseSuffix"))) {
    ShowAtField(CaseSuffix, kCaseNotInList, -20);
    ReturnFocus(CaseSuffix);
    return;
  }
  RemoveAltIdRange();
  try {
    dm_.Case2_.GotoCurrent(dm_.Case1_);
  } catch (const Abort&) {
  }
  AlternateID->setText(QString::fromStdString(dm_.Case2_.FieldText("Alternate ID")));
  // Fills the client code and name from the case's client.
  ShowCaseClient(CaseSuffix);
  CaseSuffix->setText(QString::fromStdString(shown));
  // After a selection focus moves on to the alternate ID by a queued call, with focus_returns_
  // raised so the handlers that move triggers are skipped.
  if (state_.CaseSelected && !AlternateID->hasFocus()) {
    ++focus_returns_;
    QMetaObject::invokeMethod(
        this,
        [this] {
          AlternateID->setFocus(Qt::OtherFocusReason);
          --focus_returns_;
        },
        Qt::QueuedConnection);
  }
}

// Finds the client of Case1_'s current record in Client1_ and fills the code and name fields. When
// asked from the suffix field, Case1_ is moved to a per-client key and ranged to that client while
// keeping its record by position.
void TClientCaseLookF::ShowCaseClient(LookupCombo* asking) {
  OpenClientTables();
  RemoveClientCodeRange();
  if (dm_.Client1_.RecordCount() == 0) {
    ShowAtField(asking, "There are no active clients in your database!  Nothing to do until one or more clients are made active.", -40);
    ReturnFocus(asking);
    return;
  }
  const std::string client = dm_.Case1_.FieldText("Client Code");
  dm_.Client1_.Last();
  const std::string last = dm_.Client1_.FieldText("Client Code");
  // A code sorting after the last one, a failed search or a different code found all show the
  // could-not-be-located box and take focus back.
  if (Left7(client) > Left7(last) || !dm_.Client1_.FindNearest({client}) ||
      dm_.Client1_.FieldText("Client Code") != client) {
    ShowAtField(asking,
                "The client assigned to this matter could not be located.  Another user may be altering the record or "
                "the client may be inactive. Try your request again later or call Halvard, Inc. for assistance.",
                -40);
    ReturnFocus(asking);
    return;
  }
  ClientCode->setText(QString::fromStdString(dm_.Client1_.FieldText("Client Code")));
  ClientName->setText(QString::fromStdString(dm_.Client1_.FieldText("LastCommaFirst")));
  if (asking == CaseSuffix) {
    try {
      const int32_t position = dm_.Case1_.Position();
      if (dm_.Case1_.KeyNumber() == 6) dm_.Case1_.SetKeyNumber(1);
      if (dm_.Case1_.KeyNumber() == 5) dm_.Case1_.SetKeyNumber(4);
      SetCaseRangeForClient();
      dm_.Case1_.GotoPosition(position);
    } catch (const Abort& failure) {
      platform::ShowError(
          std::string("An error was encountered while attempting to obtain a record position in the case file.\r\r") +
          failure.what());
    }
  }
  state_.CaseSelected = true;
}

// ---------------------------------------------------------------------------
// Alternate identifier

void TClientCaseLookF::AlternateIDEnter() {
  // Puts Case2_ back on key 3 and sets again the range that validation may have cancelled.
  OpenCaseTables();
  if (dm_.Case2_.KeyNumber() != 3) dm_.Case2_.SetKeyNumber(3);
  if (!state_.AltIdRangeSet) {
    dm_.Case2_.SetRange({"                   0"}, {"zzzzzzzzzzzzzzzzzzzz"});
    state_.AltIdRangeSet = true;
  }
}

void TClientCaseLookF::AlternateIDExit() { ValidateAlternateId(); }

// Does nothing unless the text was edited since entry; no search is made here, the trimmed text is
// compared with the record Case2_ is on.
void TClientCaseLookF::ValidateAlternateId() {
  if (!UserChanged(AlternateID)) return;
  OpenCaseTables();
  const std::string text = Trim(Text(AlternateID));
  if (dm_.Case2_.Eof() || text != Trim(dm_.Case2_.FieldText("Alternate ID"))) {
    // Unmatched text keeps the focus; an emptied field clears the other three.
    if (!text.empty()) {
      ReturnFocus(AlternateID);
    } else {
      ClientCode->clear();
      ClientName->clear();
      CaseSuffix->clear();
    }
    return;
  }
  if (text.empty()) return;
  if (state_.CaseRangeSet) ClearCaseRange();
  try {
    dm_.Case1_.GotoCurrent(dm_.Case2_);
  } catch (const Abort&) {
  }
  // The position is read before the range is cancelled and restored after, so Case2_ stays on the
  // chosen record.
  try {
    const int32_t position = dm_.Case2_.Position();
    RemoveAltIdRange();
    dm_.Case2_.GotoPosition(position);
  } catch (const Abort&) {
  }
  ShowCaseClient(AlternateID);
  // The suffix is taken from Case1_, which was moved to Case2_'s record above.
  CaseSuffix->setText(QString::fromStdString(dm_.Case1_.FieldText("LeftJustCaseSuffix")));
}

}  // namespace cv
