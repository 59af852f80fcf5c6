// `cvrec exec`: reads one record-manager operation per line and prints one
// result line per operation (see README.md for the grammar). It calls the
// engine directly, one position block per file slot, so that administrators
// and tests can work on files without the record layer's retries and
// messages.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "cvengine/engine_api.h"
#include "engine_client.h"
#include "records/record_files.h"

namespace cvrec {

namespace {

// Number of file slots a script can address, 0 to 255; each slot keeps its own position block and
// key buffer from one line to the next.
constexpr int kSlots = 256;
// Key-buffer length passed with each slotted call, one less than the 256-byte buffer held per
// slot.
constexpr uint8_t kKeyLength = 255;
// Read buffer size used when a slot's record length is unknown (0), for example before a
// successful open.
constexpr uint16_t kDefaultDataLength = 4096;
// Stat buffer of 4096 bytes: a 16-byte file header plus room for 255 segment descriptions of 16
// bytes each, as ReadStat parses them.
constexpr uint16_t kStatLength = 16 * 256;
constexpr uint16_t kBeginPlain = cvengine::kBeginTransaction;
// Each begin variant adds an engine modifier to the begin-transaction code; the sum is formed in
// int and narrowed to the 16-bit operation code.
constexpr uint16_t kBeginConcurrent =
    int{cvengine::kBeginTransaction} + int{cvengine::kConcurrent};
constexpr uint16_t kBeginMultiLock =
    int{cvengine::kBeginTransaction} + int{cvengine::kConcurrentMultiLock};

// Thrown for any line the session rejects; Run catches it, along with every other std::exception,
// and prints it as an error= line.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Tokens and values.

struct Token {
  std::string text;  // unquoted, escapes resolved
  // Set when any part of the token was in quotes; such a token is never taken as the bare word pad
  // or nooverwrite, and DataPiece keeps its text literally.
  bool quoted = false;
  bool starts_quoted = false;  // "a=b" is data, never an option
};

// Value of one hex digit in either case, or -1 so that callers can reject the pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into blank-separated tokens. "..." groups text (also inside
// a name=value token) and resolves \\ \" \r \n \t \0 and \xNN.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Token token;
    // Only a leading quote counts here: key="a b" has a quoted value but an unquoted name, so
    // SplitArguments can still treat it as an option.
    token.starts_quoted = line[i] == '"';
    // Quotes may open and close several times within one token, so ab"c d"e becomes the single
    // token abc de; blanks end a token only outside quotes.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] != '"') {
        token.text += line[i++];
        continue;
      }
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          token.text += c;
          continue;
        }
        // A backslash as the last character of the line cannot be completed.
        if (i >= line.size()) throw ParseError("unfinished escape");
        char e = line[i++];
        switch (e) {
          case 'r': token.text += '\r'; break;
          case 'n': token.text += '\n'; break;
          case 't': token.text += '\t'; break;
          case '0': token.text += '\0'; break;
          // Exactly two hex digits must follow: \x41 gives the byte 0x41, while \x4 followed by a
          // quote or the end of the line is rejected.
          case 'x': {
            int hi = i < line.size() ? HexDigit(line[i]) : -1;
            int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw ParseError("bad \\x escape");
            token.text += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default: token.text += e; break;
        }
      }
      // Reaching the end of the line inside quotes rejects the whole line.
      if (!closed) throw ParseError("unclosed quote");
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

long ParseNumber(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    // Base 0 lets std::stol accept decimal, 0x hexadecimal and leading-0 octal, so "0x10" and "16"
    // both give 16 and "010" gives 8.
    long value = std::stol(text, &used, 0);
    // Trailing text such as "12ab" is rejected rather than read as 12; the stol exceptions for
    // empty or out-of-range text become the same ParseError.
    if (used != text.size()) throw std::invalid_argument(text);
    return value;
  } catch (const std::exception&) {
    throw ParseError(std::string("bad ") + what + ": " + text);
  }
}

// A byte count of zeros: or spaces:, at most what one call can carry.
size_t ParseCount(const std::string& text) {
  const long count = ParseNumber(text, "count");
  // Capped at 65535 because a record buffer length is a 16-bit value.
  if (count < 0 || count > UINT16_MAX) throw ParseError("count out of range: " + text);
  return static_cast<size_t>(count);
}

std::string ParseHex(const std::string& text) {
  // Hex text must pair up: "4142" gives two bytes, while "414" is rejected before any byte is
  // decoded.
  if (text.size() % 2) throw ParseError("odd number of hex digits");
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) throw ParseError("bad hex digits: " + text);
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

std::string Int32Bytes(int64_t value) {
  // Stores the low 32 bits least significant byte first; negative values wrap, so -1 gives four
  // 0xff bytes and 258 gives 02 01 00 00.
  uint32_t v = static_cast<uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return bytes;
}

int32_t Int32At(const char* bytes) {
  uint32_t v = 0;
  // Rebuilds the value from byte 3 down to byte 0, the inverse of Int32Bytes: bytes 02 01 00 00
  // give 258. The caller must supply at least four bytes.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(v);
}

// One piece of a data value: "text", hex:..., u32:N, zeros:N, spaces:N or
// a bare word taken as text.
std::string DataPiece(const Token& token) {
  // Quoted text is never interpreted, so a quoted zeros:4 stays the seven characters written.
  if (token.quoted) return token.text;
  const std::string& t = token.text;
  auto after = [&](const char* prefix) -> std::optional<std::string> {
    size_t n = std::strlen(prefix);
    if (t.compare(0, n, prefix) == 0) return t.substr(n);
    return std::nullopt;
  };
  // The prefixes are tried in this order and at most one applies: u32:258 gives 02 01 00 00,
  // zeros:3 gives three zero bytes, and a word such as abc matches none and is kept as text.
  if (auto v = after("hex:")) return ParseHex(*v);
  if (auto v = after("0x")) return ParseHex(*v);
  if (auto v = after("u32:")) return Int32Bytes(ParseNumber(*v, "u32"));
  if (auto v = after("zeros:")) return std::string(ParseCount(*v), '\0');
  if (auto v = after("spaces:")) return std::string(ParseCount(*v), ' ');
  return t;
}

// Text for people and scripts: printable ASCII as it is, " and \ escaped,
// every other byte as \xNN.
std::string Quote(const char* bytes, size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Escaping quote and backslash lets Tokenize read the output back as a quoted token.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // For example, byte 0x0a becomes \x0a, not \n, so every non-printable byte has a single
      // form.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

// Plain lowercase hex, two digits per byte and no separators: the bytes 'A' and 0 give 4100.
std::string Hex(const char* bytes, size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A command's words after the command name: positional tokens and
// name=value options (unquoted names only).
struct Arguments {
  // Words that are not recognised options, in their order on the line.
  std::vector<Token> positional;
  std::map<std::string, Token> options;

  // Returns null when the option was not given; the pointer stays valid while this Arguments
  // lives.
  const Token* Option(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  }
};

Arguments SplitArguments(const std::vector<Token>& tokens, size_t from,
                         std::initializer_list<const char*> option_names) {
  Arguments args;
  for (size_t i = from; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    bool is_option = false;
    size_t eq = token.text.find('=');
    // Only names the caller lists become options. An unknown name such as foo=1 stays positional,
    // which is how data containing = can be passed unquoted; an empty name (=x) is positional too.
    if (!token.starts_quoted && eq != std::string::npos && eq > 0) {
      std::string name = token.text.substr(0, eq);
      for (const char* known : option_names) {
        if (name == known) is_option = true;
      }
      if (is_option) {
        // The value keeps the token's quoted flag, so DataPiece later treats keyvalue="hex:41" as
        // text and keyvalue=hex:41 as hex.
        Token value{token.text.substr(eq + 1), token.quoted};
        // A repeated option overwrites the earlier one, so the last one on the line wins.
        args.options[name] = value;
      }
    }
    // A bare `pad` is the pad option without a value.
    if (!is_option && !token.quoted && token.text == "pad") {
      // An empty value, which Data reads as padding with spaces, since only the text zero selects
      // zero bytes.
      args.options["pad"] = Token{};
      is_option = true;
    }
    if (!is_option) args.positional.push_back(token);
  }
  return args;
}

// ---------------------------------------------------------------------------
// The session.

struct KeyInfo {
  int length = 0;  // sum of the key's segment lengths
};

struct Slot {
  // Open clears this block before the engine fills it; every later call on the slot passes it back
  // as it stands.
  std::array<char, CV_POSITION_BLOCK_SIZE> position_block{};
  // Holds the file path during open, then the key value for keyed reads, and is what RecordFields
  // prints as key= after a call.
  std::array<char, 256> key_buffer{};
  // The current key, used by reads, writes, delete and getpos. It is set by key= and reset to 0 at
  // open.
  int8_t key_number = 0;
  // Record length from the last successful stat. A value of 0 means unknown: reads then use
  // kDefaultDataLength and pad adds nothing.
  uint16_t record_length = 0;
  // Set only after a successful open; a transaction without slot= uses the first slot that has it
  // set.
  bool open = false;
  // One entry per key reported by stat, used to decide how many key-buffer bytes to print.
  std::vector<KeyInfo> keys;
};

struct OpName {
  const char* name;
  uint16_t op;
  bool keyed;     // takes a key value
  bool returns;   // returns a record
};

// Read commands that Run dispatches by name. Keyed entries take the key value from the words after
// the slot; the others reject extra words.
constexpr OpName kReads[] = {
    {"getequal", cvengine::kGetEqual, true, true},
    {"getnext", cvengine::kGetNext, false, true},
    {"getprev", cvengine::kGetPrevious, false, true},
    {"getgreater", cvengine::kGetGreater, true, true},
    {"getge", cvengine::kGetGreaterOrEqual, true, true},
    {"getless", cvengine::kGetLess, true, true},
    {"getle", cvengine::kGetLessOrEqual, true, true},
    {"getfirst", cvengine::kGetFirst, false, true},
    {"getlast", cvengine::kGetLast, false, true},
    {"stepfirst", cvengine::kStepFirst, false, true},
    {"stepnext", cvengine::kStepNext, false, true},
    {"steplast", cvengine::kStepLast, false, true},
    {"stepprev", cvengine::kStepPrevious, false, true},
};

// Holds the lazily loaded engine and 256 slots. Each command method parses its Arguments, calls
// the engine on a slot and prints one result line.
class Session {
 public:
  // Runs one input line; returns false when the session should end.
  bool Run(const std::string& line);
  // Ends the engine's work for this process (locks, transaction, files).
  void Finish() {
    // Stop is sent only when Init has run, so a session that never reached the engine finishes
    // without loading it.
    if (engine_ && initialised_) engine_->Stop();
    initialised_ = false;
  }

 private:
  cvengine::EngineLibrary& Engine();
  int16_t Call(uint16_t op, Slot& slot, void* data, uint16_t* len,
               int8_t key_number);
  Slot& SlotAt(const Token& token);
  int SlotNumber(const Token& token);
  void Print(const std::string& line);
  std::string StatusLine(int16_t status);
  void ReadStat(Slot& slot, std::string* line);
  std::string RecordFields(Slot& slot, const std::string& data, uint16_t len);
  std::string Data(const Arguments& args, size_t from, Slot* slot);
  uint16_t LockBias(const Arguments& args);
  void ApplyKeyNumber(const Arguments& args, Slot& slot);

  void Open(const Arguments& args);
  void Close(const Arguments& args);
  void Read(const OpName& op, const Arguments& args);
  void GetDirect(const Arguments& args);
  void Write(uint16_t op, const Arguments& args);
  void Delete(const Arguments& args);
  void Stat(const Arguments& args);
  void GetPosition(const Arguments& args);
  void Unlock(const Arguments& args);
  void Transaction(uint16_t op, const Arguments& args);
  void Create(const std::vector<Token>& tokens, const std::string& line);
  void FileOp(uint16_t op, const Arguments& args);
  void RawCall(const Arguments& args);

  cvengine::EngineLibrary* engine_ = nullptr;
  bool initialised_ = false;
  std::array<Slot, kSlots> slots_;
};

// Loads the engine library on first use and calls Init once, and again after stop, so any command
// that reaches the engine starts it implicitly. A load failure becomes a ParseError and is printed
// as an error= line.
cvengine::EngineLibrary& Session::Engine() {
  if (!engine_) {
    std::string error;
    engine_ = cvengine::EngineLibrary::Load(&error);
    if (!engine_) throw ParseError("the record manager cannot be loaded: " + error);
  }
  if (!initialised_) {
    engine_->Init("");
    initialised_ = true;
  }
  return *engine_;
}

int16_t Session::Call(uint16_t op, Slot& slot, void* data, uint16_t* len,
                      int8_t key_number) {
  // When a command has no data, the engine receives a one-byte zero buffer, so the data pointer is
  // never null; callers pass len 0 in that case.
  char none[1] = {0};
  return Engine().Call(op, slot.position_block.data(), data ? data : none, len,
                       slot.key_buffer.data(), kKeyLength, key_number);
}

int Session::SlotNumber(const Token& token) {
  long n = ParseNumber(token.text, "slot");
  // Slots run from 0 to 255; 256 or -1 is rejected before the array is indexed.
  if (n < 0 || n >= kSlots) throw ParseError("slot out of range: " + token.text);
  return static_cast<int>(n);
}

Slot& Session::SlotAt(const Token& token) { return slots_[static_cast<size_t>(SlotNumber(token))]; }

void Session::Print(const std::string& line) {
  // Each line is flushed as soon as it is written, so a script reading the output over a pipe sees
  // each result before it sends the next operation.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Session::StatusLine(int16_t status) {
  std::string line = "status=" + std::to_string(status);
  // Status 0 prints only status=0; any other status adds the engine's message text, quoted.
  if (status != 0) {
    std::string text = cv::StatusText(status);
    line += " text=" + Quote(text.data(), text.size());
  }
  return line;
}

// Reads the slot's statistics (record length, keys); `line` receives the
// printable form when given.
void Session::ReadStat(Slot& slot, std::string* line) {
  // The first 16 bytes describe the file, and each following 16-byte block describes one key
  // segment.
  std::string stat(kStatLength, '\0');
  uint16_t len = kStatLength;
  int16_t status = Call(cvengine::kStat, slot, stat.data(), &len, 0);
  // On failure the slot keeps its old record length and keys.
  if (status != 0) {
    if (line) *line = StatusLine(status);
    return;
  }
  // Reads a two-byte little-endian value; for example, bytes 00 10 give 4096.
  auto u16 = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(stat[at]) |
                            (static_cast<uint8_t>(stat[at + 1]) << 8));
  };
  slot.record_length = static_cast<uint16_t>(u16(0));
  int keys = static_cast<uint8_t>(stat[4]);
  slot.keys.assign(static_cast<size_t>(keys), KeyInfo{});
  std::string segments;
  size_t at = 16;
  // Walks the segment blocks key by key and stops early if the engine returned fewer bytes than
  // the header's key count needs.
  for (int k = 0; k < keys && at + 16 <= len; ++k) {
    for (;;) {
      int pos = u16(at), length = u16(at + 2);
      int flags = static_cast<uint8_t>(stat[at + 4]);
      int type = static_cast<uint8_t>(stat[at + 10]);
      slot.keys[static_cast<size_t>(k)].length += length;
      if (!segments.empty()) segments += ',';
      segments += std::to_string(k) + ":" + std::to_string(pos) + ":" +
                  std::to_string(length) + ":" + std::to_string(flags) + ":" +
                  std::to_string(type);
      at += 16;
      // Flag 16 marks a segment that the next block continues. A key of two segments therefore
      // uses two blocks, and its length is their sum, e.g. 4 + 8 = 12; a key ends at its first
      // segment without the flag.
      if (!(flags & 16) || at + 16 > len) break;
    }
  }
  // records is the four-byte count at offset 5, and segments lists key:pos:len:flags:type for each
  // segment, separated by commas.
  if (line) {
    *line = "status=0 reclen=" + std::to_string(u16(0)) +
            " pagesize=" + std::to_string(u16(2)) +
            " keys=" + std::to_string(keys) +
            " records=" + std::to_string(Int32At(stat.data() + 5)) +
            " fileflags=" + std::to_string(static_cast<uint8_t>(stat[10])) +
            " segments=" + segments;
  }
}

// pos=, key=, data= and hex= of the record just read or written.
std::string Session::RecordFields(Slot& slot, const std::string& data,
                                  uint16_t len) {
  std::string out;
  char position[4] = {0, 0, 0, 0};
  uint16_t plen = 4;
  // The position is fetched with a separate engine call; if that call fails, pos= is left out and
  // the record is still printed.
  if (Call(cvengine::kGetPosition, slot, position, &plen, slot.key_number) == 0) {
    out += " pos=" + std::to_string(Int32At(position));
  }
  int key = slot.key_number;
  // key= is printed only for a key that stat reported, using the summed segment lengths capped at
  // the 256-byte buffer.
  if (key >= 0 && static_cast<size_t>(key) < slot.keys.size()) {
    size_t klen = std::min<size_t>(static_cast<size_t>(slot.keys[static_cast<size_t>(key)].length),
                                   slot.key_buffer.size());
    out += " key=" + Quote(slot.key_buffer.data(), klen);
  }
  // Only the bytes that are both counted in len and present in data are printed.
  size_t n = std::min<size_t>(len, data.size());
  out += " len=" + std::to_string(n);
  out += " data=" + Quote(data.data(), n);
  out += " hex=" + Hex(data.data(), n);
  return out;
}

std::string Session::Data(const Arguments& args, size_t from, Slot* slot) {
  std::string data;
  for (size_t i = from; i < args.positional.size(); ++i) {
    data += DataPiece(args.positional[i]);
  }
  // Padding needs a slot's record length, so data built with a null slot is never padded. Example:
  // record length 10, data abc and pad=zero give abc followed by seven zero bytes; longer data is
  // left as it is.
  if (const Token* pad = args.Option("pad"); pad && slot) {
    char fill = pad->text == "zero" ? '\0' : ' ';
    if (data.size() < slot->record_length) data.resize(slot->record_length, fill);
  }
  return data;
}

uint16_t Session::LockBias(const Arguments& args) {
  const Token* lock = args.Option("lock");
  if (!lock) return 0;
  const std::string& t = lock->text;
  // Named locks map to engine bias constants, and a number from 0 to 1000 is taken as a raw bias.
  // Read and GetDirect add the result to the operation code.
  if (t == "none") return 0;
  if (t == "single") return cvengine::kSingleNoWait;
  if (t == "multi") return cvengine::kMultipleNoWait;
  if (t == "singlewait") return cvengine::kSingleWait;
  if (t == "multiwait") return cvengine::kMultipleWait;
  long bias = ParseNumber(t, "lock");
  if (bias < 0 || bias > 1000) throw ParseError("bad lock: " + t);
  return static_cast<uint16_t>(bias);
}

void Session::ApplyKeyNumber(const Arguments& args, Slot& slot) {
  // The key number is stored in the slot, so it applies to this command and to every later command
  // on the slot until it is changed.
  if (const Token* key = args.Option("key")) {
    slot.key_number = static_cast<int8_t>(ParseNumber(key->text, "key number"));
  }
}

void Session::Open(const Arguments& args) {
  if (args.positional.size() != 2) throw ParseError("usage: open SLOT PATH [mode=N]");
  Slot& slot = SlotAt(args.positional[0]);
  const std::string& path = args.positional[1].text;
  // The path travels in the key buffer, so it must fit the 255 bytes passed as key length.
  if (path.size() > kKeyLength) throw ParseError("path longer than 255 bytes");
  int8_t mode = 0;
  // mode is sent in the key-number argument of the open call.
  if (const Token* m = args.Option("mode")) mode = static_cast<int8_t>(ParseNumber(m->text, "mode"));
  std::string owner;
  if (const Token* o = args.Option("owner")) owner = o->text;
  // Both buffers are cleared so that no state or path bytes from an earlier file in this slot
  // remain.
  slot.position_block.fill('\0');
  slot.key_buffer.fill('\0');
  std::memcpy(slot.key_buffer.data(), path.data(), path.size());
  // The owner is sent zero-terminated, but len counts only its characters; with no owner, the
  // buffer is a single zero byte and len is 0.
  owner.push_back('\0');
  uint16_t len = static_cast<uint16_t>(owner.size() - 1);
  int16_t status = Call(cvengine::kOpen, slot, owner.data(), &len, mode);
  if (status != 0) {
    Print(StatusLine(status));
    return;
  }
  slot.open = true;
  slot.key_number = 0;
  // The stat fills in record_length and keys for later reads, padding and key printing; a failure
  // of this stat is not reported.
  ReadStat(slot, nullptr);
  Print("status=0 reclen=" + std::to_string(slot.record_length) +
        " keys=" + std::to_string(slot.keys.size()));
}

void Session::Close(const Arguments& args) {
  if (args.positional.size() != 1) throw ParseError("usage: close SLOT");
  Slot& slot = SlotAt(args.positional[0]);
  uint16_t len = 0;
  int16_t status = Call(cvengine::kClose, slot, nullptr, &len, 0);
  // Only a successful close resets the slot, clearing open, the record length, the keys and the
  // key number; after a failed close the slot keeps its state.
  if (status == 0) slot = Slot{};
  Print(StatusLine(status));
}

void Session::Read(const OpName& op, const Arguments& args) {
  if (args.positional.empty()) throw ParseError(std::string("usage: ") + op.name + " SLOT ...");
  Slot& slot = SlotAt(args.positional[0]);
  ApplyKeyNumber(args, slot);
  // The key value is built from all the words after the slot, without padding, and replaces the
  // whole key buffer, zero-filled.
  if (op.keyed) {
    std::string key = Data(args, 1, nullptr);
    if (key.size() > slot.key_buffer.size()) throw ParseError("key longer than 256 bytes");
    slot.key_buffer.fill('\0');
    std::memcpy(slot.key_buffer.data(), key.data(), key.size());
  } else if (args.positional.size() > 1) {
    throw ParseError(std::string(op.name) + " takes no key value");
  }
  // The buffer size is the record length from stat, else 4096, unless len= is given; the engine
  // reports back in len the length actually read.
  uint16_t len = slot.record_length ? slot.record_length : kDefaultDataLength;
  if (const Token* l = args.Option("len")) len = static_cast<uint16_t>(ParseNumber(l->text, "len"));
  std::string data(len, '\0');
  // The lock bias is added to the base operation, so lock=single turns getequal into its locking
  // variant.
  int16_t status = Call(static_cast<uint16_t>(op.op + LockBias(args)), slot,
                        data.data(), &len, slot.key_number);
  if (status != 0) {
    Print(StatusLine(status));
    return;
  }
  Print("status=0" + RecordFields(slot, data, len));
}

void Session::GetDirect(const Arguments& args) {
  if (args.positional.size() != 2) throw ParseError("usage: getdirect SLOT POS [key=N]");
  Slot& slot = SlotAt(args.positional[0]);
  ApplyKeyNumber(args, slot);
  uint16_t len = slot.record_length ? slot.record_length : kDefaultDataLength;
  if (const Token* l = args.Option("len")) len = static_cast<uint16_t>(ParseNumber(l->text, "len"));
  // The buffer is at least four bytes long because the position fills its first four bytes on
  // input, least significant byte first; the record comes back in the same buffer.
  std::string data(std::max<size_t>(len, 4), '\0');
  data.replace(0, 4, Int32Bytes(ParseNumber(args.positional[1].text, "position")));
  int16_t status = Call(static_cast<uint16_t>(cvengine::kGetDirect + LockBias(args)),
                        slot, data.data(), &len, slot.key_number);
  if (status != 0) {
    Print(StatusLine(status));
    return;
  }
  Print("status=0" + RecordFields(slot, data, len));
}

void Session::Write(uint16_t op, const Arguments& args) {
  if (args.positional.size() < 2) throw ParseError("usage: insert|update SLOT DATA...");
  Slot& slot = SlotAt(args.positional[0]);
  ApplyKeyNumber(args, slot);
  // The data is padded here because a slot is passed, so insert 0 abc pad fills to the record
  // length with spaces.
  std::string data = Data(args, 1, &slot);
  if (data.size() > UINT16_MAX) throw ParseError("record longer than 65535 bytes");
  uint16_t len = static_cast<uint16_t>(data.size());
  int16_t status = Call(op, slot, data.data(), &len, slot.key_number);
  if (status != 0) {
    Print(StatusLine(status));
    return;
  }
  // The printed record is the data that was sent, whatever len the engine set; pos and key are
  // read from the slot after the write.
  Print("status=0" + RecordFields(slot, data, static_cast<uint16_t>(data.size())));
}

void Session::Delete(const Arguments& args) {
  if (args.positional.size() != 1) throw ParseError("usage: delete SLOT");
  Slot& slot = SlotAt(args.positional[0]);
  uint16_t len = 0;
  // Delete sends no data and passes the slot's current key number.
  Print(StatusLine(Call(cvengine::kDelete, slot, nullptr, &len, slot.key_number)));
}

void Session::Stat(const Arguments& args) {
  if (args.positional.size() != 1) throw ParseError("usage: stat SLOT");
  std::string line;
  // A failed stat prints only the status line; a successful one also refreshes the slot's record
  // length and keys.
  ReadStat(SlotAt(args.positional[0]), &line);
  Print(line);
}

void Session::GetPosition(const Arguments& args) {
  if (args.positional.size() != 1) throw ParseError("usage: getpos SLOT");
  Slot& slot = SlotAt(args.positional[0]);
  char position[4] = {0, 0, 0, 0};
  uint16_t len = 4;
  int16_t status = Call(cvengine::kGetPosition, slot, position, &len, slot.key_number);
  if (status != 0) {
    Print(StatusLine(status));
    return;
  }
  Print("status=0 pos=" + std::to_string(Int32At(position)));
}

void Session::Unlock(const Arguments& args) {
  if (args.positional.size() < 2 || args.positional.size() > 3) {
    throw ParseError("usage: unlock SLOT KEYNUM [POS]");
  }
  Slot& slot = SlotAt(args.positional[0]);
  // KEYNUM is passed as the key-number argument of the unlock call and is not stored in the slot.
  int8_t key = static_cast<int8_t>(ParseNumber(args.positional[1].text, "key number"));
  char position[4] = {0, 0, 0, 0};
  uint16_t len = 4;
  // When POS is given, the position is packed least significant byte first and sent as the data.
  if (args.positional.size() == 3) {
    std::string bytes = Int32Bytes(ParseNumber(args.positional[2].text, "position"));
    std::memcpy(position, bytes.data(), 4);
  } else if (key == -1) {
    int16_t status = Call(cvengine::kGetPosition, slot, position, &len, slot.key_number);
    if (status != 0) {
      Print(StatusLine(status));
      return;
    }
    len = 4;
  }
  Print(StatusLine(Call(cvengine::kUnlock, slot, position, &len, key)));
}

void Session::Transaction(uint16_t op, const Arguments& args) {
  Slot* slot = nullptr;
  // slot= chooses the slot. Otherwise the first open slot, counting up from 0, is used, and if
  // none is open a zeroed scratch slot supplies the position block.
  if (const Token* s = args.Option("slot")) {
    slot = &SlotAt(*s);
  } else {
    for (Slot& candidate : slots_) {
      if (candidate.open) {
        slot = &candidate;
        break;
      }
    }
  }
  Slot scratch;
  if (!slot) slot = &scratch;
  uint16_t len = 0;
  // The chosen slot's key number is sent along; no data is passed.
  Print(StatusLine(Call(op, *slot, nullptr, &len, slot->key_number)));
}

// create PATH [nooverwrite] JSON
void Session::Create(const std::vector<Token>& tokens, const std::string& line) {
  if (tokens.size() < 3) throw ParseError("usage: create PATH [nooverwrite] JSON");
  const std::string& path = tokens[1].text;
  // Only an unquoted third word counts as nooverwrite.
  bool no_overwrite = tokens[2].text == "nooverwrite" && !tokens[2].quoted;
  // The JSON is taken from the raw line, starting at the first brace, so its quotes and
  // backslashes reach the parser unchanged.
  size_t json_start = line.find('{');
  if (json_start == std::string::npos) throw ParseError("create needs a JSON specification");
  nlohmann::json spec;
  try {
    spec = nlohmann::json::parse(line.substr(json_start));
  } catch (const std::exception& e) {
    throw ParseError(std::string("bad JSON: ") + e.what());
  }
  // A whole number of the specification; anything else (a fraction, or a
  // number no field of it can hold) is a bad line, never a conversion.
  auto number = [](const nlohmann::json& j, const char* name, int fallback) {
    if (!j.contains(name)) return fallback;
    const nlohmann::json& v = j.at(name);
    // Digits beyond any integer are read as a floating-point number.
    const bool too_long = v.is_number_float() && std::isfinite(v.get<double>()) &&
                          std::floor(v.get<double>()) == v.get<double>();
    // Fractions and non-numbers fail as not a whole number. A whole value stored as floating
    // point, such as 5.0 or 1e20, fails as out of range.
    if (!v.is_number_integer() && !too_long) throw ParseError(std::string(name) + ": not a whole number");
    if (too_long) throw ParseError(std::string(name) + ": " + v.dump() + " is out of range");
    // Integers must fit a signed 32-bit int, so 3000000000 is rejected. Unsigned and signed JSON
    // integers are checked separately.
    const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= INT32_MAX
                                             : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
    if (!fits) throw ParseError(std::string(name) + ": " + v.dump() + " is out of range");
    return static_cast<int>(v.get<int64_t>());
  };
  // A flag that is present must be a JSON boolean; any other type throws a json exception, which
  // is reported as a bad specification.
  auto flag = [](const nlohmann::json& j, const char* name) {
    return j.contains(name) && j.at(name).get<bool>();
  };
  // The creation buffer starts with a 16-byte file header in the same little-endian layout as
  // stat: record length at 0, page size at 2, key count at 4, byte 9 set to 1, and file flags at
  // 10.
  std::string data(16, '\0');
  auto put16 = [&](size_t at, int v) {
    data[at] = static_cast<char>(v & 0xFF);
    data[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  try {
    const auto& keys = spec.at("keys");
    put16(0, number(spec, "reclen", 0));
    put16(2, number(spec, "pagesize", 4096));
    data[4] = static_cast<char>(keys.size());
    data[9] = 1;
    // fileflags overrides the default, which is 16 with keyonly and 0 without it.
    data[10] = static_cast<char>(number(spec, "fileflags", flag(spec, "keyonly") ? 16 : 0));
    for (const auto& key : keys) {
      // A key is either an array of segments or an object with a segments array; each segment
      // appends a 16-byte block after the header.
      const auto& segments = key.is_array() ? key : key.at("segments");
      for (size_t s = 0; s < segments.size(); ++s) {
        const auto& seg = segments[s];
        bool autoinc = flag(seg, "autoinc");
        // Default segment flags: dup adds 1, mod adds 2, and every segment except the key's last
        // adds 16 to chain it to the next. Example: two dup segments give 17, then 1.
        int flags = (flag(seg, "dup") ? 1 : 0) + (flag(seg, "mod") ? 2 : 0) +
                    (s + 1 < segments.size() ? 16 : 0);
        std::string key_spec(16, '\0');
        size_t at = data.size();
        data += key_spec;
        put16(at, number(seg, "pos", 0));
        put16(at + 2, number(seg, "len", 0));
        // By default, an autoinc segment keeps only the chaining bit and takes type 15; explicit
        // flags or type replace these computed values.
        data[at + 4] = static_cast<char>(number(seg, "flags", autoinc ? (flags & 16) : flags));
        data[at + 5] = 1;
        data[at + 10] = static_cast<char>(number(seg, "type", autoinc ? 15 : 0));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    throw ParseError(std::string("bad specification: ") + e.what());
  }
  // The path is sent with its terminating zero, so it may use at most 254 bytes; the scratch key
  // buffer is already zeroed.
  if (path.size() + 1 > kKeyLength) throw ParseError("path longer than 254 bytes");
  Slot scratch;
  std::memcpy(scratch.key_buffer.data(), path.data(), path.size());
  uint16_t len = static_cast<uint16_t>(data.size());
  // A scratch slot is used, so no open slot's position block or key buffer changes. The key number
  // is -1 for nooverwrite and 0 otherwise.
  int16_t status = Engine().Call(cvengine::kCreate, scratch.position_block.data(),
                                 data.data(), &len, scratch.key_buffer.data(),
                                 static_cast<uint8_t>(path.size() + 1),
                                 no_overwrite ? -1 : 0);
  Print(StatusLine(status));
}

void Session::FileOp(uint16_t op, const Arguments& args) {
  // copy takes a source and a target; exists and remove take one name each.
  size_t names = op == cvengine::kFileCopy ? 2 : 1;
  if (args.positional.size() != names) throw ParseError("wrong number of file names");
  std::string key = args.positional[0].text;
  if (names == 2) {
    // The two names share the key buffer, separated by one zero byte: a.dat and b.dat give 11
    // bytes, all of them counted in the key length.
    key.push_back('\0');
    key += args.positional[1].text;
  }
  if (key.size() > kKeyLength) throw ParseError("file names longer than 255 bytes");
  Slot scratch;
  std::memcpy(scratch.key_buffer.data(), key.data(), key.size());
  uint16_t len = 0;
  char none[1] = {0};
  Print(StatusLine(Engine().Call(op, scratch.position_block.data(), none, &len,
                                 scratch.key_buffer.data(),
                                 static_cast<uint8_t>(key.size()), 0)));
}

// call OP SLOT [keynum=N] [len=N] [keyvalue=...] [DATA...]
void Session::RawCall(const Arguments& args) {
  if (args.positional.size() < 2) throw ParseError("usage: call OP SLOT [DATA...]");
  long op = ParseNumber(args.positional[0].text, "operation");
  if (op < 0 || op > UINT16_MAX) throw ParseError("bad operation");
  Slot& slot = SlotAt(args.positional[1]);
  // keynum applies to this call only and, unlike key= in the other commands, does not change the
  // slot's key number.
  int8_t key_number = slot.key_number;
  if (const Token* k = args.Option("keynum")) key_number = static_cast<int8_t>(ParseNumber(k->text, "key number"));
  // keyvalue is a single data piece, so keyvalue=hex:0001 sets a two-byte key with the rest of the
  // buffer zeroed. The value stays in the slot for later commands.
  if (const Token* kv = args.Option("keyvalue")) {
    std::string key = DataPiece(*kv);
    if (key.size() > slot.key_buffer.size()) throw ParseError("key longer than 256 bytes");
    slot.key_buffer.fill('\0');
    std::memcpy(slot.key_buffer.data(), key.data(), key.size());
  }
  // The data words start after OP and SLOT, and pad can pad them.
  std::string data = Data(args, 2, &slot);
  uint16_t len = static_cast<uint16_t>(data.size());
  // len= sets the length sent to the engine and grows the buffer with zero bytes to at least that
  // size; a smaller len keeps the whole buffer but sends fewer bytes.
  if (const Token* l = args.Option("len")) {
    len = static_cast<uint16_t>(ParseNumber(l->text, "len"));
    if (data.size() < len) data.resize(len, '\0');
  }
  int16_t status = Call(static_cast<uint16_t>(op), slot, data.data(), &len, key_number);
  // The result line is printed for any status and shows the returned data and the key buffer with
  // trailing zero bytes trimmed, so both are visible after the engine has run.
  size_t n = std::min<size_t>(len, data.size());
  size_t key_end = slot.key_buffer.size();
  while (key_end > 0 && slot.key_buffer[key_end - 1] == '\0') --key_end;
  std::string key_line = " keybuf=" + Quote(slot.key_buffer.data(), key_end);
  Print(StatusLine(status) + " len=" + std::to_string(n) + " data=" +
        Quote(data.data(), n) + " hex=" + Hex(data.data(), n) + key_line);
}

bool Session::Run(const std::string& raw_line) {
  std::string line = raw_line;
  // A trailing carriage return is dropped so that input with CRLF line ends works.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t first = line.find_first_not_of(" \t");
  // Blank lines and lines whose first non-blank character is # produce no output.
  if (first == std::string::npos || line[first] == '#') return true;
  line = line.substr(first);
  std::string word = line.substr(0, line.find_first_of(" \t"));
  try {
    if (word == "echo") {
      // Prints the rest of the line after "echo " untokenized, so scripts can mark places in the
      // output.
      Print(line.size() > 5 ? line.substr(5) : std::string());
      return true;
    }
    if (word == "quit" || word == "exit") return false;
    // create is handled before SplitArguments because it reads its JSON from the raw line.
    if (word == "create") {
      Create(Tokenize(line), line);
      return true;
    }
    std::vector<Token> tokens = Tokenize(line);
    Arguments args = SplitArguments(
        tokens, 1, {"key", "lock", "len", "mode", "owner", "pad", "slot", "keynum", "keyvalue"});
    if (word == "sleep") {
      if (args.positional.size() != 1) throw ParseError("usage: sleep MS");
      std::this_thread::sleep_for(std::chrono::milliseconds(ParseNumber(args.positional[0].text, "milliseconds")));
      return true;
    }
    // init prints Init's own status; the library is loaded first if this is the first command to
    // reach the engine.
    if (word == "init") {
      if (!engine_) Engine();
      Print(StatusLine(engine_->Init("")));
      initialised_ = true;
      return true;
    }
    if (word == "stop") {
      Engine().Stop();
      initialised_ = false;
      // Every slot is reset after stop, so each file must be opened again.
      slots_ = {};
      Print("status=0");
      return true;
    }
    if (word == "open") return Open(args), true;
    if (word == "close") return Close(args), true;
    for (const OpName& op : kReads) {
      if (word == op.name) return Read(op, args), true;
    }
    if (word == "getdirect") return GetDirect(args), true;
    if (word == "insert") return Write(cvengine::kInsert, args), true;
    if (word == "update") return Write(cvengine::kUpdate, args), true;
    if (word == "delete") return Delete(args), true;
    if (word == "stat") return Stat(args), true;
    if (word == "getpos") return GetPosition(args), true;
    if (word == "unlock") return Unlock(args), true;
    // begin on its own starts a concurrent transaction. The words multi, concurrent and plain pick
    // a variant, and any other word is read as a raw operation code.
    if (word == "begin") {
      uint16_t op = kBeginConcurrent;
      if (!args.positional.empty()) {
        const std::string& kind = args.positional[0].text;
        if (kind == "multi") op = kBeginMultiLock;
        else if (kind == "concurrent") op = kBeginConcurrent;
        else if (kind == "plain") op = kBeginPlain;
        else op = static_cast<uint16_t>(ParseNumber(kind, "operation"));
      }
      return Transaction(op, args), true;
    }
    if (word == "end" || word == "commit") return Transaction(cvengine::kEndTransaction, args), true;
    if (word == "abort" || word == "rollback") return Transaction(cvengine::kAbortTransaction, args), true;
    if (word == "exists") return FileOp(cvengine::kFileExists, args), true;
    if (word == "copy") return FileOp(cvengine::kFileCopy, args), true;
    if (word == "remove") return FileOp(cvengine::kFileDelete, args), true;
    if (word == "call") return RawCall(args), true;
    throw ParseError("unknown command: " + word);
  } catch (const std::exception& e) {
    // A line the session cannot carry out is reported and the next one
    // read: no line ends the session.
    std::string text = e.what();
    // Errors are printed to standard output as a quoted message, so a failing line still yields
    // exactly one output line.
    Print("error=" + Quote(text.data(), text.size()));
  }
  return true;
}

int RunExec(const std::string& input) {
  Session session;
  std::ifstream file;
  std::istream* in = &std::cin;
  // An empty --input or - reads standard input. A fifo works like a file because each line is
  // handled as soon as it is read.
  if (!input.empty() && input != "-") {
    file.open(input);
    if (!file) {
      std::fprintf(stderr, "cvrec exec: cannot read %s\n", input.c_str());
      return 1;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    // Reading stops at the end of input or at quit or exit; in both cases Finish then stops the
    // engine if it was initialised.
    if (!session.Run(line)) break;
  }
  session.Finish();
  return 0;
}

}  // namespace

CommandRunner AddExecCommand(CLI::App& app) {
  // The string is shared with the returned runner, so CLI11 can write the option into it during
  // parsing and the runner can read it afterwards.
  auto input = std::make_shared<std::string>();
  CLI::App* exec = app.add_subcommand(
      "exec", "Run record-manager operations, one per line, printing one result line each");
  exec->add_option("-i,--input", *input,
                   "Read operations from this file or fifo instead of standard input");
  // The runner is called after parsing and returns 1 only when the input cannot be opened,
  // otherwise 0.
  return [input] { return RunExec(*input); };
}

}  // namespace cvrec
