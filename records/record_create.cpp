// Creating record files: validating the key segment list and building the
// file and key specifications the engine's create operation takes.
#include <cstring>
#include <exception>
#include <string>

#include "btr_files.h"
#include "platform/message_service.h"
#include "records/record_files.h"

namespace cv {

using namespace btr;

namespace {

constexpr int kMaxSegments = 50;
constexpr int kMaxRecordLength = 3000;

// Writes the low 16 bits of value little-endian, low byte first. For example, 3000 (0x0BB8)
// becomes 0xB8 then 0x0B.
void Put16(std::string& bytes, size_t offset, int value) {
  uint16_t v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(v & 0xFF);
  bytes[offset + 1] = static_cast<char>(v >> 8);
}

// Checks and adjusts the segment list. Returns "" and sets `keys` when the
// list is valid, otherwise the reason.
std::string ValidateSegments(std::span<TKeySegmentSpec> segments, int count,
                             int& keys) {
  if (count <= 0) return "This function does not support non-keyed files.";
  if (static_cast<size_t>(count) > segments.size()) {
    return "Invalid specification for keys. One or more segments "
           "undefined.\r\rThe file will not be created.";
  }
  // The count starts at 1 for the first key and rises each time a segment's KeyNumber differs from
  // the one before, so a key's segments must be adjacent. Key numbers 0,1,1 give 2 keys.
  keys = 1;
  for (int i = 0; i < count; ++i) {
    TKeySegmentSpec& segment = segments[static_cast<size_t>(i)];
    if (segment.Length == 0) return "Zero key length is invalid!";
    if (i == 0) {
      // A first KeyNumber of 255 marks an ordinary first key: it is renumbered 0 and keeps its
      // length. Otherwise the first segment must be auto-increment, and its length is forced to 4
      // whatever was given.
      if (segment.KeyNumber == 255) {
        segment.KeyNumber = 0;
      } else {
        if (!segment.AutoIncrement) return "First key (key 0) must be autoincrement";
        segment.Length = 4;
        // segments[1] is read only when count >= 2, and count was checked against the span size
        // above.
        if (count >= 2 && segments[1].KeyNumber == segment.KeyNumber) {
          return "AutoIncrement key may not have segments.";
        }
      }
    }
    if (segment.Position <= 0) {
      return "Invalid specification for keys. One or more segments "
             "undefined.\r(Key position for key " +
             std::to_string(i) +
             " is less than or equal to zero.)\r\rThe file will not be "
             "created.";
    }
    if (i > 0) {
      const TKeySegmentSpec& previous = segments[static_cast<size_t>(i - 1)];
      if (segment.KeyNumber == previous.KeyNumber) {
        // Later segments of a multi-segment key copy Duplicates and Modifiable from the segment
        // before. The key's first segment therefore decides them for all, and the caller's span is
        // changed in place.
        segment.Duplicates = previous.Duplicates;
        segment.Modifiable = previous.Modifiable;
      } else {
        ++keys;
      }
    }
  }
  return std::string();
}

// Builds the file specification and one key specification per segment.
// Returns "" or the reason the file cannot be built.
std::string BuildSpecification(std::span<const TKeySegmentSpec> segments,
                               int count, int record_length, int keys,
                               bool key_only, std::string& spec) {
  // One kKeySpecSize block for the file header plus one per segment, all zero-filled. The header
  // holds the record length, page size and key count, byte 9 set to 1, and byte 10 set to the
  // key-only flag or 0.
  spec.assign(static_cast<size_t>(cvengine::kKeySpecSize * (count + 1)), '\0');
  Put16(spec, 0, record_length);
  Put16(spec, 2, cvengine::kDefaultPageSize);
  spec[4] = static_cast<char>(keys);
  spec[9] = 1;
  spec[10] = static_cast<char>(key_only ? cvengine::kFileKeyOnly : 0);
  for (int i = 0; i < count; ++i) {
    const TKeySegmentSpec& segment = segments[static_cast<size_t>(i)];
    // Positions are 1-based, so a segment fits when Position + Length - 1 <= record_length.
    // Position 75 with length 6 in an 80-byte record ends at byte 80 and passes; length 7 fails.
    if (segment.Position + segment.Length > record_length + 1) {
      return "Key segment " + std::to_string(i) +
             " does not fit within record length";
    }
    // ValidateSegments checks auto-increment only on segment 0, so a later auto-increment segment
    // is refused here.
    if (segment.AutoIncrement && i > 0) {
      return "Only the first key (key 0) may be autoincrement.";
    }
    uint8_t flags = 0;
    // Auto-increment segments never get the duplicate or modifiable flag, whatever the spec says.
    if (!segment.AutoIncrement) {
      if (segment.Duplicates) flags |= cvengine::kKeyDuplicates;
      if (segment.Modifiable) flags |= cvengine::kKeyModifiable;
    }
    // Every segment followed by another of the same key is flagged segmented, so the last segment
    // of each key lacks the flag.
    if (i + 1 < count &&
        segments[static_cast<size_t>(i + 1)].KeyNumber == segment.KeyNumber) {
      flags |= cvengine::kKeySegmented;
    }
    size_t at = static_cast<size_t>(cvengine::kKeySpecSize * (i + 1));
    Put16(spec, at, segment.Position);
    Put16(spec, at + 2, segment.Length);
    spec[at + 4] = static_cast<char>(flags);
    spec[at + 5] = 1;
    spec[at + 10] = static_cast<char>(segment.AutoIncrement ? cvengine::kTypeAutoIncrement
                                                            : cvengine::kTypeString);
  }
  return std::string();
}

}  // namespace

bool CreateRecordFile(const std::string& name, int record_length,
                      int segment_count, std::string& message, int capacity,
                      bool no_overwrite, std::span<TKeySegmentSpec> segments) {
  // Stores text in message, cut to capacity when capacity is non-negative, and returns result.
  // Every return below goes through it except the exception path.
  auto finish = [&](const std::string& text, bool result) {
    message = text;
    if (capacity >= 0 && message.size() > static_cast<size_t>(capacity)) {
      message.resize(static_cast<size_t>(capacity));
    }
    return result;
  };
  // message is also an input: exactly "KeyOnly" asks for a key-only file and is cleared before
  // anything else is reported.
  const bool key_only = message == "KeyOnly";
  if (key_only) message.clear();

  // The segment count is refused before the engine is loaded. The record length and segment checks
  // come after a successful load.
  if (segment_count > kMaxSegments) {
    return finish("Number of key segments exceeds 50.  This is not allowed.",
                  false);
  }
  if (!EngineLoaded()) {
    std::string load_message;
    if (!LoadRecordEngine(load_message, capacity)) {
      return finish(load_message, false);
    }
  }
  if (record_length > kMaxRecordLength) {
    return finish("Record length exceeds maximum of 3000", false);
  }
  int keys = 0;
  if (std::string reason = ValidateSegments(segments, segment_count, keys);
      !reason.empty()) {
    return finish(reason, false);
  }
  std::string spec;
  if (std::string reason = BuildSpecification(segments, segment_count,
                                              record_length, keys, key_only,
                                              spec);
      !reason.empty()) {
    return finish(reason, false);
  }
  // The name plus its terminating NUL must fit in kKeyLength. Otherwise the status text for an
  // invalid file name is returned.
  if (name.size() + 1 > kKeyLength) {
    return finish(StatusText(cvengine::kInvalidFileName), false);
  }

  try {
    char position_block[CV_POSITION_BLOCK_SIZE] = {};
    std::string key = name;
    key.push_back('\0');
    uint16_t len = static_cast<uint16_t>(spec.size());
    int16_t status = EngineCall(cvengine::kCreate, position_block, spec.data(),
                                &len, key.data(),
                                static_cast<uint8_t>(key.size()),
                                no_overwrite ? -1 : 0);
    // message becomes the engine's status text even on success. The result is true only for
    // kSuccess.
    return finish(StatusText(status), status == cvengine::kSuccess);
  } catch (const std::exception& e) {
    // On an exception, message is not set through finish; the box shows its current contents and
    // the exception text.
    platform::ShowError("DLL call error.  Unable to create file.\r" + message +
                        "\r" + e.what());
    return false;
  }
}

}  // namespace cv
