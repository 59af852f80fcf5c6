/*
 * Shared helpers of cvrec's file subcommands. RunTool wraps a command body: it installs a message
 * service that answers record-layer questions at once, turns the caught exceptions into one "cvrec
 * NAME: message" line and exit status 1, then rolls back an open transaction and stops the engine.
 * File specifications pass between the engine's stat bytes (ParseStatBytes, fed by ReadFileSpec,
 * which opens, stats and closes the file), FileSpec and JSON (SpecToJson, SpecFromJson), and
 * CreateFromSpec hands a FileSpec to the record layer. The hex and byte-per-character helpers
 * convert record bytes for the dump text.
 */
#include "tool_support.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "cvengine/engine_api.h"
#include "engine_client.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "suite_store.h"

namespace cvrec {

namespace {

// Boxes of the record layer, written to standard error. A question is
// answered No: nobody is there to wait for.
class ToolMessages : public cv::platform::MessageService {
 public:
  // The answer depends only on the buttons: YesNo gives No, Ok gives Ok, any other set gives
  // Cancel. The logged line carries the chosen answer, so standard error shows what was answered
  // for the user.
  cv::platform::MsgAnswer Show(cv::platform::MsgKind kind, std::string_view text,
                               cv::platform::MsgButtons buttons) override {
    using cv::platform::MsgAnswer;
    using cv::platform::MsgButtons;
    MsgAnswer answer = buttons == MsgButtons::YesNo ? MsgAnswer::No
                       : buttons == MsgButtons::Ok  ? MsgAnswer::Ok
                                                    : MsgAnswer::Cancel;
    std::fprintf(stderr, "%s\n",
                 cv::platform::MessageLogLine(kind, text, buttons, answer).c_str());
    return answer;
  }
};

// No bounds checks; callers check the size first. U16 is little-endian: the bytes 0x00 0x10 give
// 4096.
int U8(std::string_view b, size_t at) { return static_cast<uint8_t>(b[at]); }
int U16(std::string_view b, size_t at) { return U8(b, at) | (U8(b, at + 1) << 8); }

// -1 marks a character that is not a hex digit, which FromHex rejects.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int RunTool(const char* name, const std::function<int()>& body) {
  // Static, so the pointer handed to SetMessages stays valid for the rest of the process.
  static ToolMessages messages;
  cv::platform::SetMessages(&messages);
  // A lock held by another program is waited for one retry window, then
  // the question above ends the command.
  cv::RecordSettings().PromptOnLock = true;
  cv::RecordSettings().AbortOnLockRefusal = true;
  // Stays 1 when the body throws, so every caught failure gives exit status 1.
  int result = 1;
  try {
    result = body();
  } catch (const ToolError& e) {
    std::fprintf(stderr, "cvrec %s: %s\n", name, e.what());
  } catch (const cv::Abort& e) {
    // Abort texts of the record layer can span lines, so they are joined before printing.
    std::fprintf(stderr, "cvrec %s: %s\n", name, OneLine(e.what()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvrec %s: %s\n", name, e.what());
  }
  // A body that failed inside a transaction has its changes rolled back; an error during the
  // rollback is swallowed so the engine is still stopped and the earlier result is returned.
  try {
    if (cv::TransactionFile() >= 0) cv::RollbackTransaction();
  } catch (const std::exception&) {
  }
  cv::StopRecordEngine();
  // Flushed so buffered output is written before the caller exits with the result.
  std::fflush(stdout);
  return result;
}

// Each run of CR and LF becomes at most one blank, no blank is added after one already there, and
// trailing blanks are dropped: "Error.\r\nRetry?" gives "Error. Retry?", and a text of only line
// breaks gives "".
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string StatusMessage(int status) {
  return "engine status " + std::to_string(status) + ": " + cv::StatusText(status);
}

// Only the first ';' splits. The suffix is upper-cased and the path keeps its case:
// "ycase.cf;res:ycase" gives definition "YCASE", and "Fee.cf;fe" gives code "FE".
FileArgument SplitFileArgument(const std::string& argument) {
  FileArgument result;
  size_t semi = argument.find(';');
  result.path = argument.substr(0, semi);
  if (semi == std::string::npos) return result;
  std::string suffix = argument.substr(semi + 1);
  std::string upper = suffix;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper.rfind("RES:", 0) == 0) {
    result.definition = upper.substr(4);
  } else {
    result.code = upper;
  }
  return result;
}

// An empty directory gives the bare name, and a trailing '/' is not doubled; a trailing backslash
// still gets a '/' added.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// ---------------------------------------------------------------------------

int KeySpec::Length() const {
  int total = 0;
  for (const SegmentSpec& s : segments) total += s.length;
  return total;
}

// True only for exactly one segment that is auto-increment, starts at position 1 and is 4 bytes
// long.
bool KeySpec::IsAutoIncrementOnFirstBytes() const {
  return segments.size() == 1 && segments[0].auto_increment &&
         segments[0].position == 1 && segments[0].length == 4;
}

// Header offsets: 0 record length, 2 page size, 4 key count, 5-8 record count, 10 file flags. Each
// segment block then holds the position, the length, the flags at +4 and the type at +10. A
// segment whose flags carry kKeySegmented is followed by another segment of the same key, so a
// two-segment key takes two blocks, the first one marked.
FileSpec ParseStatBytes(std::string_view bytes) {
  if (bytes.size() < cvengine::kKeySpecSize) throw ToolError("the file statistics are cut short");
  FileSpec spec;
  spec.record_length = U16(bytes, 0);
  spec.page_size = U16(bytes, 2);
  const int keys = U8(bytes, 4);
  // The record count is two 16-bit halves, low half first: bytes 01 00 01 00 give 1 + 65536 =
  // 65537.
  spec.records = static_cast<int64_t>(static_cast<uint32_t>(U16(bytes, 5)) |
                                      (static_cast<uint32_t>(U16(bytes, 7)) << 16));
  spec.file_flags = U16(bytes, 10);
  // Segment blocks start after the header, which is as long as one block.
  size_t at = cvengine::kKeySpecSize;
  for (int k = 0; k < keys; ++k) {
    KeySpec key;
    for (;;) {
      // Checked before each block, so a key count larger than the blocks present throws, naming
      // the key that runs short.
      if (at + cvengine::kKeySpecSize > bytes.size()) {
        throw ToolError("the file statistics are cut short in key " + std::to_string(k));
      }
      SegmentSpec s;
      s.position = U16(bytes, at);
      s.length = U16(bytes, at + 2);
      const int flags = U16(bytes, at + 4);
      s.duplicates = (flags & cvengine::kKeyDuplicates) != 0;
      s.modifiable = (flags & cvengine::kKeyModifiable) != 0;
      s.type = U8(bytes, at + 10);
      s.auto_increment = s.type == cvengine::kTypeAutoIncrement;
      key.segments.push_back(s);
      at += cvengine::kKeySpecSize;
      if ((flags & cvengine::kKeySegmented) == 0) break;
    }
    spec.keys.push_back(std::move(key));
  }
  return spec;
}

void RequireStore(const std::string& directory) {
  const std::string problem = cv::suite::RecordStoreProblem(directory);
  if (!problem.empty()) throw ToolError(problem);
}

// Both slash kinds are accepted: "a/b/c.cf" gives "a/b", "/c.cf" gives "/", and "c.cf" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

FileSpec ReadFileSpec(const std::string& path) {
  // Opening a file of a directory without a store would make one.
  RequireStore(DirectoryOf(path));
  std::string message;
  if (!cv::LoadRecordEngine(message)) throw ToolError(OneLine(message));
  cvengine::EngineLibrary* engine = cvengine::EngineLibrary::Load(&message);
  if (engine == nullptr) throw ToolError("the record manager cannot be loaded: " + message);
  // Capping the name at 254 bytes keeps at least one zero after the copy in the zeroed 256-byte
  // key buffer.
  if (path.size() > 254) throw ToolError(path + ": the name is too long");
  char block[CV_POSITION_BLOCK_SIZE] = {};
  char key[256] = {};
  path.copy(key, path.size());
  char owner[1] = {0};
  uint16_t length = 0;
  int16_t status = engine->Call(cvengine::kOpen, block, owner, &length, key, 255,
                                cvengine::kOpenNormal);
  if (status != cvengine::kSuccess) {
    throw ToolError(path + ": cannot be opened: " + StatusMessage(status));
  }
  // Room for the header and 255 segment blocks. `length` goes in as the buffer size and comes back
  // as the number of bytes returned, which the resize below relies on.
  std::string stat(cvengine::kKeySpecSize * 256, '\0');
  length = static_cast<uint16_t>(stat.size());
  char stat_key[256] = {};
  status = engine->Call(cvengine::kStat, block, stat.data(), &length, stat_key, 255, 0);
  uint16_t none = 0;
  // The file is closed before the stat status is checked, so a failed stat also closes it; the
  // close result is ignored.
  engine->Call(cvengine::kClose, block, owner, &none, key, 255, 0);
  if (status != cvengine::kSuccess) {
    throw ToolError(path + ": the file statistics cannot be read: " + StatusMessage(status));
  }
  stat.resize(length);
  // ParseStatBytes errors do not name the file, so the path is added here.
  try {
    return ParseStatBytes(stat);
  } catch (const ToolError& e) {
    throw ToolError(path + ": " + e.what());
  }
}

// Members come out in insertion order. file_flags is written only when a bit other than key-only
// is set, and "type" only for a type other than string (0) or auto-increment.
nlohmann::ordered_json SpecToJson(const FileSpec& spec, bool with_records) {
  nlohmann::ordered_json out;
  out["record_length"] = spec.record_length;
  out["page_size"] = spec.page_size;
  out["key_only"] = spec.KeyOnly();
  if ((spec.file_flags & ~cvengine::kFileKeyOnly) != 0) out["file_flags"] = spec.file_flags;
  if (with_records) out["records"] = spec.records;
  nlohmann::ordered_json keys = nlohmann::ordered_json::array();
  for (const KeySpec& key : spec.keys) {
    nlohmann::ordered_json segments = nlohmann::ordered_json::array();
    for (const SegmentSpec& s : key.segments) {
      nlohmann::ordered_json j;
      j["position"] = s.position;
      j["length"] = s.length;
      j["duplicates"] = s.duplicates;
      j["modifiable"] = s.modifiable;
      j["autoincrement"] = s.auto_increment;
      if (s.type != 0 && s.type != cvengine::kTypeAutoIncrement) j["type"] = s.type;
      segments.push_back(std::move(j));
    }
    keys.push_back(std::move(segments));
  }
  out["keys"] = std::move(keys);
  return out;
}

namespace {

// Member `names` of `object` (the long name first, then its alias), or null.
const nlohmann::json* Member(const nlohmann::json& object,
                             std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto it = object.find(name); it != object.end()) return &*it;
  }
  return nullptr;
}

// `where` is a prefix ending in "." or empty, so an unknown member reads, for example,
// keys[0][1].size.
void CheckMembers(const nlohmann::json& object, const std::string& where,
                  std::initializer_list<const char*> known) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::find_if(known.begin(), known.end(),
                     [&](const char* k) { return it.key() == k; }) == known.end()) {
      throw ToolError(where + "unknown member \"" + it.key() + "\"");
    }
  }
}

// Errors always use the first (long) name, even when the alias was given: {"reclen":0} gives
// "record_length: 0 is outside 1-65535". A value such as 4.0 is not an integer and is refused.
int IntMember(const nlohmann::json& object, std::initializer_list<const char*> names,
              const std::string& where, int fallback, bool required, int low, int high) {
  const nlohmann::json* j = Member(object, names);
  std::string name = where + *names.begin();
  if (j == nullptr) {
    if (required) throw ToolError(name + ": missing");
    return fallback;
  }
  if (!j->is_number_integer()) throw ToolError(name + ": not a whole number");
  int64_t v = j->get<int64_t>();
  if (v < low || v > high) {
    throw ToolError(name + ": " + std::to_string(v) + " is outside " +
                    std::to_string(low) + "-" + std::to_string(high));
  }
  return static_cast<int>(v);
}

// A missing member reads as false; a non-boolean such as 1 throws.
bool BoolMember(const nlohmann::json& object, std::initializer_list<const char*> names,
                const std::string& where) {
  const nlohmann::json* j = Member(object, names);
  if (j == nullptr) return false;
  if (!j->is_boolean()) throw ToolError(where + *names.begin() + ": not true or false");
  return j->get<bool>();
}

}  // namespace

FileSpec SpecFromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw ToolError("the specification is not a JSON object");
  CheckMembers(json, "",
               {"record_length", "reclen", "page_size", "pagesize", "key_only", "keyonly",
                "records", "keys"});
  FileSpec spec;
  spec.record_length =
      IntMember(json, {"record_length", "reclen"}, "", 0, true, 1, 65535);
  // Only the default page size is accepted, whether it is given or left out; any other value, 0
  // included, is refused.
  spec.page_size = IntMember(json, {"page_size", "pagesize"}, "", cvengine::kDefaultPageSize, false, 0, 65535);
  if (spec.page_size != cvengine::kDefaultPageSize) {
    throw ToolError("page_size: record files are created with page size 4096");
  }
  // key_only sets file_flags to the key-only flag alone; when it is false or missing the flags
  // stay 0.
  if (BoolMember(json, {"key_only", "keyonly"}, "")) spec.file_flags = cvengine::kFileKeyOnly;
  const nlohmann::json* keys = Member(json, {"keys"});
  if (keys == nullptr) throw ToolError("keys: missing");
  if (!keys->is_array()) throw ToolError("keys: not a list of keys");
  for (size_t k = 0; k < keys->size(); ++k) {
    std::string where = "keys[" + std::to_string(k) + "]";
    const nlohmann::json* list = &(*keys)[k];
    // A key may be a plain list of segments or an object whose only member is "segments"; the
    // error prefix then becomes keys[k].segments.
    if (list->is_object()) {
      CheckMembers(*list, where + ".", {"segments"});
      list = Member(*list, {"segments"});
      where += ".segments";
      if (list == nullptr) throw ToolError(where + ": missing");
    }
    // A key with no segments is refused, as is a "segments" value that is not a list.
    if (!list->is_array() || list->empty()) {
      throw ToolError(where + ": not a list of segments");
    }
    KeySpec key;
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json& j = (*list)[i];
      std::string at = where + "[" + std::to_string(i) + "].";
      // Drops the trailing '.' so that the message reads "keys[0][1]: not an object".
      if (!j.is_object()) throw ToolError(at.substr(0, at.size() - 1) + ": not an object");
      CheckMembers(j, at,
                   {"position", "pos", "length", "len", "duplicates", "dup", "modifiable",
                    "mod", "autoincrement", "autoinc", "type"});
      SegmentSpec s;
      s.position = IntMember(j, {"position", "pos"}, at, 0, true, 1, 65535);
      s.length = IntMember(j, {"length", "len"}, at, 0, true, 0, 65535);
      s.duplicates = BoolMember(j, {"duplicates", "dup"}, at);
      s.modifiable = BoolMember(j, {"modifiable", "mod"}, at);
      s.auto_increment = BoolMember(j, {"autoincrement", "autoinc"}, at);
      // When "type" is absent it follows autoinc; when it is given it must agree, so
      // {"autoinc":true,"type":0} is refused.
      int type = IntMember(j, {"type"}, at, s.auto_increment ? cvengine::kTypeAutoIncrement : 0,
                           false, 0, 255);
      if (type != 0 && type != cvengine::kTypeAutoIncrement) {
        throw ToolError(at + "type: key type " + std::to_string(type) +
                        " cannot be created here (string or auto-increment only)");
      }
      if ((type == cvengine::kTypeAutoIncrement) != s.auto_increment) {
        throw ToolError(at + "type: does not agree with autoincrement");
      }
      s.type = type;
      key.segments.push_back(s);
    }
    spec.keys.push_back(std::move(key));
  }
  return spec;
}

// Segments of all keys are flattened into one list, each tagged with its key's index; the layer
// groups them by that number.
void CreateFromSpec(const std::string& path, const FileSpec& spec, bool replace) {
  std::vector<cv::TKeySegmentSpec> segments;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    for (size_t i = 0; i < spec.keys[k].segments.size(); ++i) {
      const SegmentSpec& s = spec.keys[k].segments[i];
      // Checked here because this segment list allows lengths up to 65535.
      if (s.length > 255) {
        throw ToolError("keys[" + std::to_string(k) + "][" + std::to_string(i) +
                        "].length: " + std::to_string(s.length) + " is longer than 255");
      }
      cv::TKeySegmentSpec t;
      t.KeyNumber = static_cast<uint8_t>(k);
      // The layer takes a first segment marked 255 as an ordinary key 0
      // (not auto-increment).
      if (k == 0 && i == 0 && !s.auto_increment) t.KeyNumber = 255;
      t.Position = static_cast<int16_t>(s.position);
      t.Length = static_cast<int16_t>(s.length);
      t.Duplicates = s.duplicates;
      t.Modifiable = s.modifiable;
      t.AutoIncrement = s.auto_increment;
      segments.push_back(t);
    }
  }
  // `message` passes the key-only option in and carries the layer's reason back on failure.
  std::string message = spec.KeyOnly() ? "KeyOnly" : "";
  // Per the header, !replace makes the layer refuse a file that already exists.
  if (!cv::CreateRecordFile(path, spec.record_length, static_cast<int>(segments.size()),
                            message, 255, !replace, std::span(segments))) {
    throw ToolError(path + ": cannot be created: " + OneLine(message));
  }
}

// ---------------------------------------------------------------------------

std::string ToHex(std::string_view bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Either case is accepted: "0A" gives byte 10, and "0g" throws naming "0g".
std::string FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw ToolError("odd number of hex digits");
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw ToolError("not a hex digit: \"" + std::string(hex.substr(i, 2)) + "\"");
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Each byte is read as Latin-1 and written as UTF-8: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
std::string BytesToText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Only the lead bytes 0xC2 and 0xC3, each followed by a continuation byte, are taken: C3 A9 gives
// ((0xC3&3)<<6)|(0xA9&0x3F) = 0xE9. Any other non-ASCII byte, including overlong or truncated
// forms, throws.
std::string TextToBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      ++i;
    } else {
      throw ToolError("a character beyond U+00FF (each character stands for one byte)");
    }
  }
  return out;
}

}  // namespace cvrec
