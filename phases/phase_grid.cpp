/*
 * A table model and a painting delegate that show phase records in five columns. SetRecords swaps
 * in new records but only ever raises rows_, so rows past the current records stay in the grid and
 * show empty text. The delegate's static TextAlignment is shared by the model's cell data, its
 * header and the delegate's own painting, so amounts are right-aligned everywhere. An amount
 * stored as "0" is shown as an empty cell.
 */
#include "phase_grid.h"

#include <QPainter>
#include <QPaintDevice>
#include <QWidget>

namespace cv {

namespace {

bool IsAmountColumn(int column) {
  return column == PhaseGridModel::kHours || column == PhaseGridModel::kDollars;
}

// An amount of "0" is the other basis's place holder: an empty cell.
std::string AmountCell(const std::string& stored) {
  // "    0" is blank after trimming, but "00" is not.
  return TrimBlanks(stored) == "0" ? std::string() : stored;
}

}  // namespace

PhaseGridModel::PhaseGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows are inserted only when more records arrive than there are rows. With 4 rows and 2 records,
// rows 2 and 3 stay and RecordAt gives null for them. dataChanged then repaints every row.
void PhaseGridModel::SetRecords(std::vector<PhaseRecord> records) {
  const int needed = static_cast<int>(records.size());
  if (needed > rows_) {
    beginInsertRows(QModelIndex(), rows_, needed - 1);
    rows_ = needed;
    records_ = std::move(records);
    endInsertRows();
  } else {
    records_ = std::move(records);
  }
  emit dataChanged(index(0, 0), index(rows_ - 1, kColumnCount - 1));
}

const PhaseRecord* PhaseGridModel::RecordAt(int row) const {
  if (row < 0 || row >= static_cast<int>(records_.size())) return nullptr;
  return &records_[static_cast<size_t>(row)];
}

// The key fields are returned with their stored padding; only the amounts go through AmountCell.
std::string PhaseGridModel::CellText(const PhaseRecord& record, int column) {
  switch (column) {
    case kClientCode: return record.ClientCode;
    case kCaseSuffix: return record.CaseSuffix;
    case kGroupCode: return record.GroupCode;
    case kHours: return AmountCell(record.Hours);
    case kDollars: return AmountCell(record.Dollars);
    default: return std::string();
  }
}

int PhaseGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int PhaseGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

// Alignment is answered before the record check, so empty rows are aligned like full ones.
QVariant PhaseGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>(PhaseGridDelegate::TextAlignment(index.column()));
  }
  if (role != Qt::DisplayRole) return QVariant();
  const PhaseRecord* record = RecordAt(index.row());
  if (!record) return QString();
  return QString::fromStdString(CellText(*record, index.column()));
}

// The header keeps the cells' horizontal alignment but centres its text vertically, where the
// cells keep theirs at the top.
QVariant PhaseGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return QVariant();
  if (role == Qt::TextAlignmentRole) {
    return static_cast<int>((PhaseGridDelegate::TextAlignment(section) & Qt::AlignHorizontal_Mask) |
                            Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case kClientCode: return QStringLiteral("Client Code");
    case kCaseSuffix: return QStringLiteral("Case Suffix");
    // wide_titles_ chooses between the full and the short group code title.
    case kGroupCode: return wide_titles_ ? QStringLiteral("Group Code") : QStringLiteral("Grp Code");
    case kHours: return QStringLiteral("Hours");
    case kDollars: return QStringLiteral("Dollars");
    default: return QVariant();
  }
}

// At 120 dpi the text sits 1 pixel down, otherwise 3. Amount columns are also pulled 2 pixels in
// from the right. For example, a 96 dpi hours cell of (0,0,80,20) gives text from y = 3, with its
// right edge 2 pixels in.
QRect PhaseGridDelegate::TextRect(const QRect& cell, int column, int dpi) {
  const int top = dpi == 120 ? 1 : 3;
  const int right = IsAmountColumn(column) ? 2 : 0;
  return cell.adjusted(0, top, -right, 0);
}

Qt::Alignment PhaseGridDelegate::TextAlignment(int column) {
  return IsAmountColumn(column) ? Qt::AlignRight | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop;
}

// Fills the whole cell with the highlight or base brush and draws in the matching pen. Amount text
// is trimmed so that right alignment sits flush despite the stored padding. The dpi falls back to
// 96 when there is no widget, and save/restore keeps the painter's state for the next cell.
void PhaseGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& palette = option.palette;
  painter->save();
  painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
  painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
  QString text = index.data(Qt::DisplayRole).toString();
  if (IsAmountColumn(index.column())) text = text.trimmed();
  const int dpi = option.widget ? option.widget->logicalDpiY() : 96;
  painter->setFont(option.font);
  painter->drawText(TextRect(option.rect, index.column(), dpi), TextAlignment(index.column()),
                    text);
  painter->restore();
}

}  // namespace cv
