/*
 * Holds ten built-in record layouts as constant field tables, turns each into a RecordDefinition,
 * encodes it to bytes and reads those bytes back. Resources encodes every table once into a map
 * keyed by upper-case name. DefinitionResource looks a name up case-insensitively, and
 * LoadRecordDefinition decodes the bytes found, so a load goes table, then encode, then decode.
 * The encoding is little-endian: a length-prefixed name, four version characters, a zero byte,
 * then per field a number, a length-prefixed name and eight 16-bit values, and finally a fixed
 * trailer.
 */
#include "records/record_definitions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace cv {

namespace {

// One field of a built-in definition: type letter A auto-increment,
// T text, I integer, D packed decimal; 1-based position.
struct DefRow {
  const char* name;
  char type;
  int position;
  int size;
  // Read only for D rows; FromRows copies no decimals for other types.
  int decimals;
};

// The type letters used in the tables; FromRows switches on the same character values.
constexpr char A = 'A', T = 'T', I = 'I', D = 'D';

// Each row starts where the previous one ends, so RecordLength for this definition is the last
// row's offset 390 plus size 3, which is 393.
constexpr DefRow kYclientRows[] = {
    {"AutoIncrement", A, 1, 4, 0},
    {"Client Code", T, 5, 7, 0},
    {"First 6 Last Name", T, 12, 6, 0},
    {"Client First Name", T, 18, 30, 0},
    {"Client Last Name", T, 48, 40, 0},
    {"Second Name Line", T, 88, 60, 0},
    {"Address Line 1", T, 148, 60, 0},
    {"Address Line 2", T, 208, 60, 0},
    {"City", T, 268, 30, 0},
    {"State Zip Country", T, 298, 30, 0},
    {"Phone 1", T, 328, 20, 0},
    {"Phone 2", T, 348, 20, 0},
    {"Office Code", T, 368, 2, 0},
    {"CCA", T, 370, 4, 0},
    {"Client Type 1", T, 374, 2, 0},
    {"Client Type 2", T, 376, 2, 0},
    {"Billing Rate Code", T, 378, 2, 0},
    {"Sales Tax", T, 380, 1, 0},
    {"Finance Charge", T, 381, 1, 0},
    {"Alt Billing Format", T, 382, 3, 0},
    {"Unassigned", T, 385, 6, 0},
    {"Threshhold", D, 391, 3, 0},
};
constexpr DefRow kYcaseRows[] = {
    {"AutoIncrement", A, 1, 4, 0},
    {"Client Code", T, 5, 7, 0},
    {"Case Suffix", T, 12, 7, 0},
    {"Alternate ID", T, 19, 20, 0},
    {"Alt Billing Format", T, 39, 3, 0},
    {"Description Line 1", T, 42, 50, 0},
    {"Resp Atty 1", T, 92, 4, 0},
    {"Resp Atty 2", T, 96, 4, 0},
    {"Resp Atty 3", T, 100, 4, 0},
    {"Department Code", T, 104, 2, 0},
    {"Case Type 1", T, 106, 2, 0},
    {"Case Type 2", T, 108, 2, 0},
    {"Case Type 3", T, 110, 2, 0},
    {"Sales Tax", T, 112, 1, 0},
    {"Finance Charge", T, 113, 1, 0},
    {"Statement Msg Code", T, 114, 2, 0},
    {"Fee BCC", T, 116, 1, 0},
    {"Cost BCC", T, 117, 1, 0},
    {"Case Status 1", T, 118, 1, 0},
    {"Case Status 2", T, 119, 1, 0},
    {"Billing Rate Code", T, 120, 2, 0},
    {"Ret Transfer Code", T, 122, 1, 0},
    {"LeftJustCaseSuffix", T, 123, 7, 0},
    {"First 10 Client Last", T, 130, 10, 0},
    {"Client Coord Atty", T, 140, 4, 0},
    {"Threshhold", D, 144, 3, 0},
    {"Fee Budget $", D, 147, 6, 2},
    {"Cost Budget $", D, 153, 6, 2},
    {"Retainer Min $", D, 159, 4, 0},
    {"Date Opened", T, 163, 6, 0},
    {"Date Last Update", T, 169, 6, 0},
    {"Date Last Payment", T, 175, 6, 0},
    {"Date Closed", T, 181, 6, 0},
    {"CTD act fees", D, 187, 6, 2},
    {"CTD fee wd", D, 193, 6, 2},
    {"CTD fee wu", D, 199, 6, 2},
    {"CTD dir cost", D, 205, 6, 2},
    {"CTD dir cost wd", D, 211, 6, 2},
    {"CTD dir cost wu", D, 217, 6, 2},
    {"CTD indirect cost", D, 223, 6, 2},
    {"CTD indirect cost wd", D, 229, 6, 2},
    {"CTD Indirect cost wu", D, 235, 6, 2},
    {"CTD fee billings", D, 241, 6, 2},
    {"CTD DC Billings", D, 247, 6, 2},
    {"CTD IC Billings", D, 253, 6, 2},
    {"CTD fc billings", D, 259, 6, 2},
    {"CTD st billings", D, 265, 6, 2},
    {"CTD ret billings", D, 271, 6, 2},
    {"CTD fee payments", D, 277, 6, 2},
    {"CTD DC Payments", D, 283, 6, 2},
    {"CTD IC Payments", D, 289, 6, 2},
    {"CTD FC Payments", D, 295, 6, 2},
    {"CTD ST Payments", D, 301, 6, 2},
    {"CTD Ret Payments", D, 307, 6, 2},
    {"CTD fee adjustments", D, 313, 6, 2},
    {"CTD DC Adjustments", D, 319, 6, 2},
    {"CTD IC Adjustments", D, 325, 6, 2},
    {"CTD FC Adjustments", D, 331, 6, 2},
    {"CTD ST Adjustments", D, 337, 6, 2},
    {"CTD Ret Adjustments", D, 343, 6, 2},
    {"CTD fee Transfers", D, 349, 6, 2},
    {"CTD DC Transfers", D, 355, 6, 2},
    {"CTD IC Transfers", D, 361, 6, 2},
    {"CTD FC Transfers", D, 367, 6, 2},
    {"CTD ST Transfers", D, 373, 6, 2},
    {"CTD Ret Transfers", D, 379, 6, 2},
    {"CTD Trust Debits", D, 385, 6, 2},
    {"CTD Trust Credits", D, 391, 6, 2},
    {"CTD fee hours", D, 397, 5, 2},
    {"CTD fee wd hours", D, 402, 5, 2},
    {"CTD fee wu hours", D, 407, 5, 2},
    {"CaseClient", T, 412, 14, 0},
    {"RJCaseClient", T, 426, 14, 0},
};
constexpr DefRow kFeesRows[] = {
    {"autoinc", A, 1, 4, 0},
    {"Client Code", T, 5, 7, 0},
    {"Case Suffix", T, 12, 7, 0},
    {"Type", T, 19, 1, 0},
    {"Transaction Date", T, 20, 6, 0},
    {"Sub Type", T, 26, 1, 0},
    {"Employee Code", T, 27, 4, 0},
    {"Entry Date", T, 31, 6, 0},
    {"HNDR", T, 37, 1, 0},
    {"Group Code", T, 38, 2, 0},
    {"Fixed Fee", T, 40, 1, 0},
    {"Actual Hours", D, 41, 4, 2},
    {"Actual $", D, 45, 6, 2},
    {"Bill Enp Code", T, 51, 4, 0},
    {"Billable Hours", D, 55, 4, 2},
    {"Billable $", D, 59, 6, 2},
    {"Invoice Number", T, 65, 8, 0},
    {"Sequence Number", T, 73, 8, 0},
};
constexpr DefRow kTrdescRows[] = {
    {"AutoIncr", A, 1, 4, 0},
    {"SequenceNumber", T, 5, 8, 0},
    {"SequenceSuffix", T, 13, 1, 0},
    {"Description", T, 14, 78, 0},
};
constexpr DefRow kReportdataRows[] = {
    {"Btrieve", A, 1, 4, 0},
    {"ReportCode", T, 5, 2, 0},
    {"RangeOrList", T, 7, 1, 0},
    {"FileNumberPP", T, 8, 3, 0},
    {"PrinterNum", T, 11, 2, 0},
    {"PrinterName", T, 13, 30, 0},
    {"PrintFileName", T, 43, 42, 0},
    {"PrintFileNameS", T, 85, 42, 0},
    {"PrintSize", T, 127, 1, 0},
    {"PageLength", T, 128, 3, 0},
    {"ProdStatus", T, 131, 1, 0},
    {"Sort", T, 132, 1, 0},
    {"RA1", T, 133, 4, 0},
    {"CCA", T, 137, 4, 0},
    {"BeginID", T, 141, 20, 0},
    {"EndingID", T, 161, 20, 0},
    {"StartTranDate", T, 181, 6, 0},
    {"EndTranDate", T, 187, 6, 0},
    {"BCC", T, 193, 12, 0},
    {"StatusCodes", T, 205, 6, 0},
    {"MinWipDollars", T, 211, 6, 0},
    {"MinWipAge", T, 217, 3, 0},
    {"CurrHistBoth", T, 220, 1, 0},
    {"UnbillOnly", T, 221, 1, 0},
    {"StartBillDate", T, 222, 6, 0},
    {"EndBillDate", T, 228, 6, 0},
    {"StartInvNum", T, 234, 8, 0},
    {"EndInvNum", T, 242, 8, 0},
    {"MinArDollars", T, 250, 6, 0},
    {"MinArAge", T, 256, 3, 0},
    {"RemindOnly", T, 259, 1, 0},
    {"SepMergeInv", T, 260, 1, 0},
    {"SepMergeCases", T, 261, 1, 0},
    {"HeldNonBoth", T, 262, 1, 0},
};
constexpr DefRow kBillsRows[] = {
    {"AutoInc", A, 1, 4, 0},
    {"Client Code", T, 5, 7, 0},
    {"Case Suffix", T, 12, 7, 0},
    {"Type", T, 19, 1, 0},
    {"Transaction Date", T, 20, 6, 0},
    {"Sys\\Cut Date", T, 26, 6, 0},
    {"Status", T, 32, 1, 0},
    {"Group\\Frozen", T, 33, 2, 0},
    {"Fees", D, 35, 6, 2},
    {"Direct Costs", D, 41, 6, 2},
    {"Indirect Costs", D, 47, 6, 2},
    {"Finance Charges", D, 53, 6, 2},
    {"Sales Tax", D, 59, 6, 2},
    {"Retainer", D, 65, 6, 2},
    {"Invoice Number", T, 71, 8, 0},
    {"Sequence Number", T, 79, 8, 0},
};
constexpr DefRow kCasedescRows[] = {
    {"autoincrement", A, 1, 4, 0},
    {"ClientCode", T, 5, 7, 0},
    {"CaseSuffix", T, 12, 7, 0},
    {"DescNum", T, 19, 2, 0},
    {"Descr", T, 21, 50, 0},
};
constexpr DefRow kSimplecdRows[] = {
    {"auto", A, 1, 4, 0},
    {"type code", T, 5, 1, 0},
    {"transaction type", T, 6, 1, 0},
    {"code", T, 7, 4, 0},
    {"stmt group function", T, 11, 1, 0},
    {"Description", T, 12, 120, 0},
    {"unassigned", T, 132, 13, 0},
};
constexpr DefRow kSysop1Rows[] = {
    {"Btrindex", A, 1, 4, 0},
    {"Payordfee", T, 5, 1, 0},
    {"PayordDC", T, 6, 1, 0},
    {"PayordIC", T, 7, 1, 0},
    {"PayordFC", T, 8, 1, 0},
    {"PayordST", T, 9, 1, 0},
    {"PayordRET", T, 10, 1, 0},
    {"PayOld", T, 11, 1, 0},
    {"MatchAmt", T, 12, 1, 0},
    {"CatXInv", T, 13, 1, 0},
    {"DispOpen", T, 14, 1, 0},
    {"Free8", T, 15, 8, 0},
    {"DateFmt", T, 23, 1, 0},
    {"FlagFut", T, 24, 3, 0},
    {"FlagPast", T, 27, 3, 0},
    {"WarnDaysMSS", T, 30, 3, 0},
    {"ClCaAdd", T, 33, 1, 0},
    {"CaseID", T, 34, 1, 0},
    {"HrsRnd", T, 35, 1, 0},
    {"BlankToLeft", T, 36, 1, 0},
    {"BlankToRight", T, 37, 1, 0},
    {"WarnDaysTWTF", T, 38, 4, 0},
    {"Free2", T, 42, 2, 0},
    {"ClSalesTax", T, 44, 1, 0},
    {"ClFinChg", T, 45, 1, 0},
    {"UniqueCaseSuffix", T, 46, 1, 0},
    {"Free2a", T, 47, 2, 0},
    {"AltIDCap", T, 49, 1, 0},
    {"Free4", T, 50, 4, 0},
    {"ValStmt", T, 54, 1, 0},
    {"ValEcls", T, 55, 1, 0},
    {"ValEdpt", T, 56, 1, 0},
    {"ValCl1", T, 57, 1, 0},
    {"ValCa1", T, 58, 1, 0},
    {"ValCaDpt", T, 59, 1, 0},
    {"ValOff", T, 60, 1, 0},
    {"ValFGrp", T, 61, 1, 0},
    {"ValCGrp", T, 62, 1, 0},
    {"ValTrGrp", T, 63, 1, 0},
    {"ValPGrp", T, 64, 1, 0},
    {"ValAGrp", T, 65, 1, 0},
    {"ValRtGrp", T, 66, 1, 0},
    {"ValCal1", T, 67, 1, 0},
    {"ValCalp", T, 68, 1, 0},
    {"ValCl2", T, 69, 1, 0},
    {"ValCa2", T, 70, 1, 0},
    {"ValCa3", T, 71, 1, 0},
    {"Free11", T, 72, 11, 0},
    {"SkipBet", T, 83, 1, 0},
    {"IncFeeAnal", T, 84, 1, 0},
    {"SkipWith", T, 85, 1, 0},
    {"GroupTr", T, 86, 1, 0},
    {"SortFee", T, 87, 1, 0},
    {"ClSubTot", T, 88, 1, 0},
    {"BillAddPrint", T, 89, 1, 0},
    {"DetRecvPrint", T, 90, 1, 0},
    {"WAFeeAlloc", T, 91, 1, 0},
    {"RunCut", T, 92, 1, 0},
    {"ResBox", T, 93, 1, 0},
    {"ResBox1", T, 94, 125, 0},
    {"ResBox2", T, 219, 125, 0},
    {"Flop", T, 344, 1, 0},
    {"MaxChar", T, 345, 3, 0},
    {"LabelTab1", T, 348, 3, 0},
    {"LabelTab2", T, 351, 3, 0},
    {"LabelTab3", T, 354, 3, 0},
    {"ExitRemind", T, 357, 1, 0},
    {"Free111", T, 358, 11, 0},
    {"ExcludeZero", T, 369, 1, 0},
    {"Free", T, 370, 135, 0},
};
constexpr DefRow kPrintRows[] = {
    {"BtrIndex", A, 1, 4, 0},
    {"ReportNum", T, 5, 2, 0},
    {"DisplayNum", I, 7, 2, 0},
    {"RptName", T, 9, 20, 0},
    {"PrintSize", T, 29, 1, 0},
    {"DefPrntNum", T, 30, 2, 0},
    {"PageLen", T, 32, 3, 0},
    {"PrntToFile", T, 35, 1, 0},
    {"DirPath", T, 36, 40, 0},
    {"FileName", T, 76, 12, 0},
    {"PaperBinFirstPage", T, 88, 1, 0},
    {"PaperBinOtherPages", T, 89, 1, 0},
    {"Free", T, 90, 8, 0},
};

// Pairs a name with a span over one of the static row arrays, which outlive it.
struct BuiltIn {
  std::string_view name;
  std::span<const DefRow> rows;
};

// Same names and order as kNames. The names must be upper case because DefinitionResource
// upper-cases the query before lookup.
constexpr std::array<BuiltIn, 10> kBuiltIns = {{
    {"YCLIENT", kYclientRows},
    {"YCASE", kYcaseRows},
    {"FEES", kFeesRows},
    {"BILLS", kBillsRows},
    {"TRDESC", kTrdescRows},
    {"REPORTDATA", kReportdataRows},
    {"SIMPLECD", kSimplecdRows},
    {"CASEDESC", kCasedescRows},
    {"SYSOP1", kSysop1Rows},
    {"PRINT", kPrintRows},
}};

constexpr std::array<std::string_view, 10> kNames = {
    "YCLIENT", "YCASE",    "FEES",     "BILLS",  "TRDESC",
    "REPORTDATA", "SIMPLECD", "CASEDESC", "SYSOP1", "PRINT"};

RecordDefinition FromRows(std::string_view name, std::span<const DefRow> rows) {
  RecordDefinition def;
  def.name = std::string(name);
  def.version = "0002";
  int number = 0;
  for (const DefRow& r : rows) {
    DefinitionField f;
    f.number = ++number;
    f.name = r.name;
    f.size = static_cast<uint16_t>(r.size);
    f.offset = static_cast<uint16_t>(r.position - 1);
    switch (r.type) {
      case 'A':
        f.type = DefFieldType::kAutoInc;
        f.subtype = 29;
        f.engine_type = 15;
        break;
      case 'I':
        f.type = DefFieldType::kInteger;
        f.engine_type = 1;
        break;
      case 'D':
        f.type = DefFieldType::kDecimal;
        f.decimals = static_cast<uint16_t>(r.decimals);
        f.engine_type = 5;
        break;
      default:
        f.type = DefFieldType::kText;
        f.engine_type = 0;
        break;
    }
    def.fields.push_back(std::move(f));
  }
  return def;
}

// Appends the low 16 bits little-endian, low byte first.
void PutU16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Writes one length byte and then at most 255 characters; a 300-character name is stored as its
// first 255.
void PutShortString(std::string& out, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 255);
  out += static_cast<char>(n);
  out.append(s, 0, n);
}

// Casts to unsigned char before std::toupper, because passing a negative char value is undefined.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The stored bytes of every built-in definition, built once.
const std::map<std::string, std::string, std::less<>>& Resources() {
  // Built on the first call; a function-local static is initialised once, even across threads. The
  // map is allocated and never deleted, so references stay valid during static destruction.
  static const auto* resources = [] {
    auto* m = new std::map<std::string, std::string, std::less<>>();
    for (const BuiltIn& b : kBuiltIns) {
      (*m)[std::string(b.name)] = EncodeRecordDefinition(FromRows(b.name, b.rows));
    }
    return m;
  }();
  return *resources;
}

// A cursor over a byte view. U8, U16 and Take do no bounds checks of their own, so callers check
// Has first.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return bytes_.size() - at_ >= n; }
  size_t at() const { return at_; }
  void Seek(size_t at) { at_ = at; }
  unsigned U8() { return static_cast<unsigned char>(bytes_[at_++]); }
  unsigned U16() {
    unsigned lo = U8();
    // lo is read in its own statement because the operand order of "U8() | (U8() << 8)" is
    // unspecified, which could swap the bytes.
    return lo | (U8() << 8);
  }
  std::string Take(size_t n) {
    std::string s(bytes_.substr(at_, n));
    at_ += n;
    return s;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

// The highest end offset of any field, not a sum of sizes, so gaps and overlaps do not matter. No
// fields gives 0.
int RecordDefinition::RecordLength() const {
  int length = 0;
  for (const DefinitionField& f : fields) {
    length = std::max(length, static_cast<int>(f.offset) + static_cast<int>(f.size));
  }
  return length;
}

// The ten names as static views, in the same order as the tables.
std::span<const std::string_view> DefinitionNames() { return kNames; }

std::string EncodeRecordDefinition(const RecordDefinition& definition) {
  std::string out;
  PutShortString(out, definition.name);
  std::string version = definition.version;
  // Pads with '0' or cuts to exactly four characters; "2" becomes "2000".
  version.resize(4, '0');
  out += version;
  // A reserved zero byte that the reader skips.
  out += '\0';
  for (const DefinitionField& f : definition.fields) {
    // Per field: number, name, type, subtype, size, decimals, offset, size, engine type, size. The
    // size is written three times; the reader keeps the first and skips the other two.
    PutU16(out, static_cast<unsigned>(f.number));
    PutShortString(out, f.name);
    PutU16(out, static_cast<unsigned>(f.type));
    PutU16(out, f.subtype);
    PutU16(out, f.size);
    PutU16(out, f.decimals);
    PutU16(out, f.offset);
    PutU16(out, f.size);
    PutU16(out, f.engine_type);
    PutU16(out, f.size);
  }
  // A fixed trailer. The reader does not parse it; its field loop ends when the next two bytes are
  // not the expected field number.
  out += "ABCD";
  out += '\0';
  return out;
}

// Returns nullopt only when the name or version header is short. Fields are read while they are
// numbered 1, 2, 3 in order. A field cut short is dropped and the cursor returns to its start, so
// truncated bytes yield the fields before it.
std::optional<RecordDefinition> ReadRecordDefinition(std::string_view bytes) {
  ByteReader in(bytes);
  RecordDefinition def;
  if (!in.Has(1)) return std::nullopt;
  size_t name_length = in.U8();
  // The extra 5 bytes cover the four version characters and the reserved byte.
  if (!in.Has(name_length + 5)) return std::nullopt;
  def.name = in.Take(name_length);
  def.version = in.Take(4);
  in.U8();  // reserved
  for (int expected = 1;; ++expected) {
    const size_t start = in.at();
    if (!in.Has(3)) break;
    if (in.U16() != static_cast<unsigned>(expected)) break;
    size_t n = in.U8();
    // The extra 16 bytes are the eight 16-bit values after the name.
    if (!in.Has(n + 16)) {
      in.Seek(start);
      break;
    }
    DefinitionField f;
    f.number = expected;
    f.name = in.Take(n);
    f.type = static_cast<DefFieldType>(in.U16());
    f.subtype = static_cast<uint16_t>(in.U16());
    f.size = static_cast<uint16_t>(in.U16());
    f.decimals = static_cast<uint16_t>(in.U16());
    f.offset = static_cast<uint16_t>(in.U16());
    in.U16();  // size again
    f.engine_type = static_cast<uint16_t>(in.U16());
    in.U16();  // size again
    def.fields.push_back(std::move(f));
  }
  return def;
}

std::string_view DefinitionResource(std::string_view name) {
  const auto& resources = Resources();
  auto it = resources.find(Upper(name));
  // An unknown name gives an empty view. A found view points into the static map and stays valid
  // for the rest of the run.
  return it == resources.end() ? std::string_view() : std::string_view(it->second);
}

std::optional<RecordDefinition> LoadRecordDefinition(std::string_view name) {
  std::string_view bytes = DefinitionResource(name);
  // An empty view is taken as "no such definition" before any decoding.
  if (bytes.empty()) return std::nullopt;
  return ReadRecordDefinition(bytes);
}

}  // namespace cv
