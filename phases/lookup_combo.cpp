/*
 * Implements a line edit whose drop-down list shows rows from a table around its current record
 * instead of from a model. LookupList, a child of the field's window that never takes the focus,
 * paints the combo's rows_ and selected_ and reports clicks back through ClickRow. FillRows reads
 * up to kDropDownRows records around the table's position and restores that position.
 * MoveSelection, Search and CloseUp move the table and copy its lookup field into the text. While
 * the list is down, the combo filters all application events so that a click elsewhere closes it.
 */
#include "lookup_combo.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "records/abort.h"

namespace cv {

// The dropped-down list: a child of the field's window laid over the
// controls under the field, so that the field keeps the keyboard focus.
class LookupList : public QWidget {
 public:
  // Parented to the window, not the field, so it can overlap the controls below the field. NoFocus
  // keeps the keyboard focus in the field. The opaque attribute matches paintEvent filling the
  // whole rectangle.
  explicit LookupList(LookupCombo* combo) : QWidget(combo->window()), combo_(combo) {
    setObjectName(combo->objectName() + QStringLiteral("List"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // One text line plus 2 pixels; the title row has the same height.
  int RowHeight() const { return QFontMetrics(combo_->list_font_).height() + 2; }
  int TitleHeight() const { return HasTitles() ? RowHeight() : 0; }
  bool HasTitles() const {
    return std::any_of(combo_->columns_.begin(), combo_->columns_.end(),
                       [](const LookupColumn& c) { return !c.title.empty(); });
  }
  std::vector<int> ColumnWidths() const {
    const int unit = QFontMetrics(combo_->list_font_).averageCharWidth();
    std::vector<int> widths;
    // Each column is its width in average characters (at least 1) plus 6 pixels, 3 on each side
    // for the text: 10 characters at 7 pixels gives 76. With no columns, one column is as wide as
    // the field, at least 60 pixels.
    for (const LookupColumn& c : combo_->columns_) widths.push_back(std::max(1, c.width) * unit + 6);
    if (widths.empty()) widths.push_back(std::max(combo_->width(), 60));
    return widths;
  }
  QSize Wanted() const {
    int width = 0;
    for (int w : ColumnWidths()) width += w;
    // The column widths plus a 1-pixel border on each side, never narrower than the field. The
    // height is the title row, kDropDownRows rows and the border.
    return {std::max(width + 2, combo_->width()), TitleHeight() + combo_->kDropDownRows * RowHeight() + 2};
  }
  // Rows start below the top border and the title row, if any, and fill the width inside the
  // border.
  QRect RowRect(int row) const { return {1, 1 + TitleHeight() + row * RowHeight(), width() - 2, RowHeight()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), combo_->list_background_);
    p.setFont(combo_->list_font_);
    const std::vector<int> widths = ColumnWidths();
    if (HasTitles()) {
      QRect title(1, 1, width() - 2, RowHeight());
      p.fillRect(title, palette().color(QPalette::Button));
      p.setPen(palette().color(QPalette::ButtonText));
      int x = 1;
      for (size_t c = 0; c < combo_->columns_.size(); ++c) {
        p.drawText(QRect(x + 3, title.top(), widths[c] - 6, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(combo_->columns_[c].title));
        x += widths[c];
        p.drawLine(x - 1, title.top(), x - 1, title.bottom());
      }
    }
    for (int r = 0; r < static_cast<int>(combo_->rows_.size()); ++r) {
      const QRect line = RowRect(r);
      const bool selected = r == combo_->selected_;
      if (selected) p.fillRect(line, palette().color(QPalette::Highlight));
      p.setPen(selected ? palette().color(QPalette::HighlightedText) : combo_->list_text_);
      int x = 1;
      const auto& cells = combo_->rows_[static_cast<size_t>(r)].cells;
      // Cells beyond the column count are not drawn.
      for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
        p.drawText(QRect(x + 3, line.top(), widths[c] - 6, line.height()), Qt::AlignLeft | Qt::AlignVCenter, cells[c]);
        x += widths[c];
      }
    }
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  // Presses on the title or below the last row do nothing.
  void mousePressEvent(QMouseEvent* event) override {
    for (int r = 0; r < static_cast<int>(combo_->rows_.size()); ++r) {
      if (RowRect(r).contains(event->position().toPoint())) {
        combo_->ClickRow(r);
        return;
      }
    }
  }
  // The wheel never moves a lookup field's table.
  void wheelEvent(QWheelEvent* event) override { event->accept(); }

 private:
  LookupCombo* combo_;
};

LookupCombo::LookupCombo(QWidget* parent) : QLineEdit(parent) {}

LookupCombo::~LookupCombo() {
  // The list belongs to the window, not to the field, so it is deleted here. The QPointer is null
  // if the window has already deleted it.
  if (list_) delete list_.data();
}

void LookupCombo::SetColumns(std::vector<LookupColumn> columns) {
  columns_ = std::move(columns);
  // The columns change the list's width, so a visible list is placed again.
  if (ListVisible()) PlaceList();
}

void LookupCombo::SetListFont(const QFont& font) {
  list_font_ = font;
  if (ListVisible()) PlaceList();
}

void LookupCombo::SetListColours(const QColor& background, const QColor& text) {
  list_background_ = background;
  list_text_ = text;
  // Colours do not change the size, so a repaint is enough.
  if (list_) list_->update();
}

std::string LookupCombo::TableValue() const {
  // "" when there is no table, it is closed, or it is past its last record.
  if (!table_ || !table_->IsOpen() || table_->Eof()) return "";
  return table_->FieldText(lookup_field_);
}

bool LookupCombo::Search(const std::string& typed) {
  if (!table_ || !table_->IsOpen()) return false;
  // search_key_, when set, builds the key values from the typed text; otherwise the text is the
  // only value. An Abort counts as not found, and a visible list is refilled around the new
  // position.
  const std::vector<std::string> values = search_key_ ? search_key_(typed) : std::vector<std::string>{typed};
  bool found = false;
  try {
    found = table_->FindNearest(values);
  } catch (const Abort&) {
    found = false;
  }
  if (ListVisible()) RefreshList();
  return found;
}

LookupCombo::Row LookupCombo::RowOfTable() const {
  // The position is kept so that clicks and moves can return the table to this row.
  Row row{table_->Position(), {}};
  if (columns_.empty()) {
    row.cells.push_back(QString::fromStdString(table_->FieldText(lookup_field_)));
  } else {
    for (const LookupColumn& c : columns_) row.cells.push_back(QString::fromStdString(table_->FieldText(c.field)));
  }
  return row;
}

// anchor is how many rows to show above the current record. Example with an 8-row list, anchor 2
// and the table on record 10 of 100: rows 8 and 9, then 10 (selected, index 2), then 11 to 15.
void LookupCombo::FillRows(int anchor) {
  rows_.clear();
  selected_ = -1;
  if (!table_ || !table_->IsOpen()) return;
  try {
    bool selected = !table_->Eof();
    // Past the end, the rows end at the last record and none is selected. If Last fails, the range
    // is empty and the list stays empty.
    if (!selected && !table_->Last()) return;  // nothing in the range
    const int32_t current = table_->Position();
    std::vector<Row> before;
    for (int i = 0; i < anchor && table_->Prior(); ++i) before.push_back(RowOfTable());
    table_->GotoPosition(current);
    const Row here = RowOfTable();
    std::vector<Row> after;
    while (static_cast<int>(before.size() + 1 + after.size()) < kDropDownRows && table_->Next())
      after.push_back(RowOfTable());
    // Near the end of the range the rows before fill the list.
    if (static_cast<int>(before.size() + 1 + after.size()) < kDropDownRows) {
      // Example: record 99 of 100 with anchor 2 gives only 97, 98, 99 and 100. Reading back from
      // 97 adds 96 to 93, filling 8 rows.
      table_->GotoPosition(before.empty() ? current : before.back().position);
      while (static_cast<int>(before.size() + 1 + after.size()) < kDropDownRows && table_->Prior())
        before.push_back(RowOfTable());
    }
    if (selected) {
      table_->GotoPosition(current);
    } else {
      table_->FindNearest({std::string(1, '\xff')});  // back past the end
    }
    // The rows before were read nearest first, so they are reversed.
    rows_.assign(before.rbegin(), before.rend());
    rows_.push_back(here);
    rows_.insert(rows_.end(), after.begin(), after.end());
    selected_ = selected ? static_cast<int>(before.size()) : -1;
  } catch (const Abort&) {
    // The file could not be read (another program may be rebuilding it):
    // the list shows what it has.
  }
}

void LookupCombo::RefreshList() {
  // The selected row keeps its place on screen; -1 (none selected) anchors at the top.
  FillRows(std::clamp(selected_, 0, kDropDownRows - 1));
  if (list_) list_->update();
}

void LookupCombo::PlaceList() {
  if (!list_) return;
  const QSize size = list_->Wanted();
  QWidget* host = list_->parentWidget();
  // Placed just below the field in the window's coordinates. The list moves above the field when
  // it would pass the bottom and fits above: with a window 400 high, a field 20 high whose bottom
  // is at 350 and a list 150 high, 500 > 400, so y = 350-20-150 = 180. The list is also moved left
  // to fit, never past 0.
  QPoint at = mapTo(host, QPoint(0, height()));
  if (at.y() + size.height() > host->height() && at.y() - height() - size.height() >= 0)
    at.setY(at.y() - height() - size.height());
  if (at.x() + size.width() > host->width()) at.setX(std::max(0, host->width() - size.width()));
  list_->setGeometry(QRect(at, size));
}

void LookupCombo::DropDown() {
  // Created on the first drop-down; FillRows(0) puts the current record on the top row.
  if (!list_) list_ = new LookupList(this);
  FillRows(0);
  PlaceList();
  list_->show();
  list_->raise();
  // Removed again only in CloseUp.
  qApp->installEventFilter(this);
}

void LookupCombo::CloseUp(bool accept) {
  // With the list hidden, nothing happens and no signal is sent.
  if (!ListVisible()) return;
  list_->hide();
  qApp->removeEventFilter(this);
  // Accepting with a selected row moves the table to it and shows its lookup value. closedUp is
  // sent either way, with the accept flag.
  if (accept && selected_ >= 0 && table_ && table_->IsOpen()) {
    table_->GotoPosition(rows_[static_cast<size_t>(selected_)].position);
    setText(QString::fromStdString(TableValue()));
  }
  emit closedUp(accept);
}

bool LookupCombo::ListVisible() const { return list_ && list_->isVisible(); }

QWidget* LookupCombo::ListWidget() const { return list_.data(); }

int LookupCombo::ListRowCount() const { return static_cast<int>(rows_.size()); }

QString LookupCombo::ListCell(int row, int column) const {
  if (row < 0 || row >= ListRowCount()) return {};
  const auto& cells = rows_[static_cast<size_t>(row)].cells;
  return column >= 0 && column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)] : QString();
}

QRect LookupCombo::ListRowRect(int row) const { return list_ ? list_->RowRect(row) : QRect(); }

void LookupCombo::MoveSelection(int delta) {
  if (!table_ || !table_->IsOpen() || rows_.empty()) return;
  // The first move with nothing selected only selects the top row.
  if (selected_ < 0) {
    selected_ = 0;
  } else {
    int32_t last_good = rows_[static_cast<size_t>(selected_)].position;
    table_->GotoPosition(last_good);
    int moved = 0;
    // Steps at most |delta| records and stops at the range's end: PageDown on an 8-row list moves
    // 7. moved counts the steps actually taken.
    for (int i = 0; i < std::abs(delta); ++i) {
      if (!(delta > 0 ? table_->Next() : table_->Prior())) break;
      last_good = table_->Position();
      ++moved;
    }
    table_->GotoPosition(last_good);
    // The selection keeps its screen slot shifted by moved, clamped to the list. On the bottom
    // slot of 8, Down gives clamp(8) = 7, so the rows scroll instead.
    FillRows(std::clamp(selected_ + (delta > 0 ? moved : -moved), 0, kDropDownRows - 1));
  }
  table_->GotoPosition(rows_[static_cast<size_t>(selected_)].position);
  setText(QString::fromStdString(TableValue()));
  if (list_) list_->update();
}

void LookupCombo::ClickRow(int row) {
  if (row < 0 || row >= ListRowCount()) return;
  selected_ = row;
  CloseUp(true);
}

void LookupCombo::TypeCharacter(const QString& character) {
  // The text typed so far is the text before the selected completion.
  const int typed_length = hasSelectedText() ? selectionStart() : cursorPosition();
  QString typed = text().left(typed_length) + (upper_case_ ? character.toUpper() : character);
  if (maxLength() > 0) typed.truncate(maxLength());
  const bool found = Search(typed.toStdString());
  const QString value = QString::fromStdString(TableValue());
  if (found && show_match_text_ && value.startsWith(typed, Qt::CaseInsensitive) && value.size() > typed.size()) {
    setText(value);
    // Found "SMALL" for "SMA": the text becomes "SMALL" and the negative length selects back from
    // 5 to 3, leaving the cursor after the typed part and the completion selected.
    setSelection(value.size(), typed.size() - value.size());
  } else if (found && show_match_text_ && value.compare(typed, Qt::CaseInsensitive) == 0) {
    // An exact match ignoring case takes the table's letter case. Otherwise the text is exactly
    // what was typed, even when not found.
    setText(value);
  } else {
    setText(typed);
  }
  if (auto_drop_down_ && !ListVisible()) DropDown();
}

void LookupCombo::keyPressEvent(QKeyEvent* event) {
  // key_hook_ may take the key first; keyTaken is sent only for keys that reach TakeKey.
  if (key_hook_ && key_hook_(event)) return;
  TakeKey(event);
  emit keyTaken();
}

void LookupCombo::TakeKey(QKeyEvent* event) {
  const int key = event->key();
  const bool alt = event->modifiers() & Qt::AltModifier;
  // Keys other than these still type into the field while the list stays down. With the list
  // hidden, F4 or Alt+Down drops it.
  if (ListVisible()) {
    switch (key) {
      case Qt::Key_Down: MoveSelection(1); return;
      case Qt::Key_Up: MoveSelection(-1); return;
      case Qt::Key_PageDown: MoveSelection(kDropDownRows - 1); return;
      case Qt::Key_PageUp: MoveSelection(-(kDropDownRows - 1)); return;
      case Qt::Key_Escape: CloseUp(false); return;
      case Qt::Key_Return:
      case Qt::Key_Enter: CloseUp(true); return;
      default: break;
    }
  } else if (key == Qt::Key_F4 || (alt && key == Qt::Key_Down)) {
    DropDown();
    return;
  }
  const QString typed = event->text();
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // Only a single printable character without Ctrl, Alt or Meta searches; other keys are edited
  // normally.
  if (incremental_search_ && plain && typed.size() == 1 && typed[0].isPrint()) {
    TypeCharacter(typed);
    return;
  }
  if (upper_case_ && plain && typed.size() == 1 && typed[0].isLower()) {
    // A lower-case letter is resent as a copy of the event carrying upper-case text.
    QKeyEvent upper(event->type(), event->key(), event->modifiers(), typed.toUpper());
    QLineEdit::keyPressEvent(&upper);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// The field is entered when the focus comes to it and left when the focus
// goes to another control; the focus going away with its window (a message
// box, another program) and coming back is neither.
void LookupCombo::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // inside_ is still set after a window-reason focus-out, so coming back does not send entered
  // again.
  if (inside_) return;
  inside_ = true;
  emit entered();
}

void LookupCombo::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  inside_ = false;
  // Leaving the field with its list down takes the selected row.
  if (ListVisible()) CloseUp(true);
  emit exited();
}

void LookupCombo::wheelEvent(QWheelEvent* event) { event->accept(); }

bool LookupCombo::eventFilter(QObject* watched, QEvent* event) {
  // A click anywhere but in the field or its list closes the list.
  if (event->type() == QEvent::MouseButtonPress && ListVisible()) {
    QWidget* w = qobject_cast<QWidget*>(watched);
    // A press on any other control closes the list without taking a row. Presses on a window
    // itself are ignored, and the press is still delivered.
    if (w && w != this && w != list_ && !list_->isAncestorOf(w) && w->isWindow() == false) CloseUp(false);
  }
  return QLineEdit::eventFilter(watched, event);
}

}  // namespace cv
