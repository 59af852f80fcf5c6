// The record manager's entry points driven by a sequence of operations on a
// small store, then `cvrec check` on its files: whatever the sequence did,
// every key must agree with the records.
//
// The store holds two files of 80-byte records: key 0 the auto-increment
// number on bytes 1-4, key 1 a unique modifiable 10-byte name on bytes 5-14,
// key 2 a 2-byte group with duplicates on bytes 15-16. Names and groups are
// drawn from a few values, so that duplicates, refusals and neighbours are
// common. Four position blocks: two on the first file, one on the second,
// one for whatever the input opens or scribbles on.
//
// Each operation is one byte (what) and a few bytes of arguments; see
// Operation() below.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "cvengine/engine_api.h"
#include "engine_client.h"
#include "fuzz_support.h"

namespace {

using cv::fuzz::Fail;
namespace ce = cvengine;

constexpr int kRecordLength = 80;
constexpr const char* kFiles[] = {"first.dat", "second.dat"};
constexpr size_t kSlots = 4;
constexpr size_t kDataSize = 4096;

// Reads bytes of the input; zero once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Slot {
  std::array<char, CV_POSITION_BLOCK_SIZE> block{};
  int8_t key = 0;
};

// The create specification of the two files (what `cvrec exec create`
// makes of {"reclen":80,"keys":[...]}).
std::string FileSpecification() {
  std::string spec(16, '\0');
  auto put16 = [&](size_t at, int v) {
    spec[at] = static_cast<char>(v & 0xFF);
    spec[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  put16(0, kRecordLength);
  put16(2, 4096);
  spec[4] = 3;
  spec[9] = 1;
  struct Segment {
    int position, length, flags, type;
  };
  for (const Segment& s : {Segment{1, 4, 0, 15}, Segment{5, 10, 2, 0}, Segment{15, 2, 3, 0}}) {
    const size_t at = spec.size();
    spec.append(16, '\0');
    put16(at, s.position);
    put16(at + 2, s.length);
    spec[at + 4] = static_cast<char>(s.flags);
    spec[at + 5] = 1;
    spec[at + 10] = static_cast<char>(s.type);
  }
  return spec;
}

class Session {
 public:
  explicit Session(const ce::EngineLibrary& engine) : engine_(engine) {}

  int16_t Call(uint16_t op, Slot& slot, uint16_t len, int8_t key_number) {
    len_ = len;
    return engine_.Call(op, slot.block.data(), data_.data(), &len_, key_.data(),
                        static_cast<uint8_t>(key_.size() - 1), key_number);
  }

  void SetName(const char* name) {
    key_.fill('\0');
    std::memcpy(key_.data(), name, std::strlen(name));
  }

  void Create(const char* name, const std::string& spec, int8_t mode) {
    SetName(name);
    std::memcpy(data_.data(), spec.data(), std::min(spec.size(), data_.size()));
    Slot scratch;
    Call(ce::kCreate, scratch, static_cast<uint16_t>(spec.size()), mode);
  }

  void Open(size_t s, const char* name, int8_t mode) {
    SetName(name);
    slots_[s] = Slot{};
    Call(ce::kOpen, slots_[s], 0, mode);
  }

  // A record: auto number, name, group, then one filler byte.
  void Record(Input& in) {
    const uint8_t which = in.Byte();
    data_.fill('\0');
    const uint32_t number = (which & 0x80) ? in.Byte() : 0;
    std::memcpy(data_.data(), &number, 4);
    std::memset(data_.data() + 4, 'A' + (which & 3), 10);
    data_[4 + ((which >> 2) & 7)] = static_cast<char>('0' + (which >> 5 & 3));
    data_[14] = 'G';
    data_[15] = static_cast<char>('0' + ((which >> 4) & 3));
    std::memset(data_.data() + 16, 'a' + (which & 15), kRecordLength - 16);
  }

  // A key value of key `key` near the records' values.
  void KeyValue(Input& in, int key) {
    const uint8_t which = in.Byte();
    key_.fill('\0');
    if (key == 0) {
      const uint32_t number = which & 15;
      std::memcpy(key_.data(), &number, 4);
    } else if (key == 1) {
      std::memset(key_.data(), 'A' + (which & 3), 10);
      key_[(which >> 2) & 7] = static_cast<char>('0' + (which >> 5 & 3));
    } else {
      key_[0] = 'G';
      key_[1] = static_cast<char>('0' + (which & 3));
    }
  }

  void Operation(Input& in) {
    const uint8_t what = in.Byte();
    Slot& slot = slots_[(what >> 5) & 3];
    static constexpr uint16_t kBiases[] = {0, 0, 0, ce::kSingleNoWait, ce::kMultipleNoWait,
                                           ce::kSingleWait, ce::kMultipleWait, 0};
    switch (what & 31) {
      case 0: {  // open a slot again (mode normal, accelerated ... exclusive)
        const size_t s = (what >> 5) & 3;
        Open(s, kFiles[s == 2 ? 1 : 0], static_cast<int8_t>(-(in.Byte() % 5)));
        break;
      }
      case 1:
        Call(ce::kClose, slot, 0, 0);
        break;
      case 2:
        Record(in);
        Call(ce::kInsert, slot, kRecordLength, slot.key);
        break;
      case 3: {  // update the current record into another one
        const uint8_t keep_number = in.Byte();
        uint32_t number = 0;
        std::memcpy(&number, data_.data(), 4);
        Record(in);
        if (keep_number & 1) std::memcpy(data_.data(), &number, 4);
        Call(ce::kUpdate, slot, kRecordLength, slot.key);
        break;
      }
      case 4:
        Call(ce::kDelete, slot, kRecordLength, slot.key);
        break;
      case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: {
        // get equal ... get last on a key, with a lock bias
        const uint8_t how = in.Byte();
        int8_t key = static_cast<int8_t>(how & 3);
        if (key == 3) key = (how & 4) ? -1 : 3;  // out of range
        slot.key = key;
        KeyValue(in, key);
        const uint16_t len = (how & 0x80) ? static_cast<uint16_t>(in.Byte()) : kDataSize;
        Call(static_cast<uint16_t>((what & 31) + kBiases[(how >> 4) & 7]), slot, len, key);
        break;
      }
      case 14: case 15: case 16: case 17: {  // the steps, with a lock bias
        static constexpr uint16_t kSteps[] = {ce::kStepFirst, ce::kStepNext, ce::kStepLast,
                                              ce::kStepPrevious};
        const uint8_t how = in.Byte();
        Call(static_cast<uint16_t>(kSteps[(what & 31) - 14] + kBiases[how & 7]), slot,
             kDataSize, slot.key);
        break;
      }
      case 18: {  // begin, end, abort
        static constexpr uint16_t kOps[] = {ce::kBeginTransaction,
                                            int{ce::kBeginTransaction} + int{ce::kConcurrent},
                                            int{ce::kBeginTransaction} + int{ce::kConcurrentMultiLock},
                                            ce::kEndTransaction, ce::kAbortTransaction,
                                            ce::kEndTransaction};
        Call(kOps[in.Byte() % std::size(kOps)], slot, 0, 0);
        break;
      }
      case 19:
        Call(ce::kGetPosition, slot, kDataSize, slot.key);
        break;
      case 20: {  // get direct at a position near the records'
        const uint8_t how = in.Byte();
        const uint32_t position = how & 31;
        std::memcpy(data_.data(), &position, 4);
        slot.key = static_cast<int8_t>((how >> 5) % 3);
        Call(static_cast<uint16_t>(ce::kGetDirect + kBiases[in.Byte() & 7]), slot, kDataSize, slot.key);
        break;
      }
      case 21: {  // unlock one (by position), all, or the single lock
        const uint8_t how = in.Byte();
        const uint32_t position = how & 31;
        std::memcpy(data_.data(), &position, 4);
        const int8_t key = static_cast<int8_t>(how >> 6 == 0 ? -1 : how >> 6 == 1 ? -2 : 0);
        Call(ce::kUnlock, slot, 4, key);
        break;
      }
      case 22:
        Call(ce::kStat, slot, kDataSize, 0);
        break;
      case 23: {  // a byte of the position block scribbled on
        const uint8_t at = in.Byte();
        slot.block[at % CV_POSITION_BLOCK_SIZE] = static_cast<char>(in.Byte());
        break;
      }
      case 24: {  // any operation, any key number, any lengths
        const uint16_t op = in.U16();
        const int8_t key = static_cast<int8_t>(in.Byte());
        const uint16_t len = static_cast<uint16_t>(in.U16() % (kDataSize + 1));
        for (size_t i = 0; i < 8; ++i) data_[i] = static_cast<char>(in.Byte());
        // File operations take names: a file beside the two, never one of them.
        if (op >= ce::kFileExists) SetName("copy.dat");
        Call(op, slot, len, key);
        break;
      }
      case 25: {  // a create of a third file from the input's bytes
        std::string spec;
        const uint8_t n = in.Byte() % 80;
        for (uint8_t i = 0; i < n; ++i) spec += static_cast<char>(in.Byte());
        Create("third.dat", spec, static_cast<int8_t>(-(in.Byte() & 1)));
        break;
      }
      case 26: {  // copy or delete the second file (outside any transaction's reach)
        const uint8_t how = in.Byte();
        key_.fill('\0');
        if (how & 1) {
          std::memcpy(key_.data(), "second.dat\0copy.dat", 19);
          Slot scratch;
          len_ = 0;
          engine_.Call(ce::kFileCopy, scratch.block.data(), data_.data(), &len_, key_.data(), 19, 0);
        } else {
          Open(2, kFiles[1], 0);
        }
        break;
      }
      default:
        break;
    }
  }

  // Ends whatever the sequence left: its transaction, its files.
  void Finish() {
    Slot scratch;
    Call(ce::kAbortTransaction, scratch, 0, 0);
    for (Slot& s : slots_) Call(ce::kClose, s, 0, 0);
  }

  std::array<Slot, kSlots> slots_{};

 private:
  const ce::EngineLibrary& engine_;
  std::array<char, kDataSize> data_{};
  std::array<char, 256> key_{};
  uint16_t len_ = 0;
};

const ce::EngineLibrary& Engine() {
  static const ce::EngineLibrary* engine = [] {
    std::string error;
    const ce::EngineLibrary* e = ce::EngineLibrary::Load(&error);
    if (!e) Fail("the record manager cannot be loaded: " + error);
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::fuzz::QuietRecordLayer();
  Engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = cv::fuzz::FreshDirectory();
  if (::chdir(dir.c_str()) != 0) Fail("cannot enter " + dir);
  const ce::EngineLibrary& engine = Engine();
  engine.Init("");
  {
    Session session(engine);
    const std::string spec = FileSpecification();
    for (const char* name : kFiles) session.Create(name, spec, 0);
    session.Open(0, kFiles[0], 0);
    session.Open(1, kFiles[0], 0);
    session.Open(2, kFiles[1], 0);
    Input in(data, size);
    for (int n = 0; in.more() && n < 200; ++n) session.Operation(in);
    session.Finish();
  }
  engine.Stop();

  for (const char* name : kFiles) {
    int status = 0;
    {
      cv::fuzz::QuietOutput quiet;
      CLI::App app;
      cvrec::CommandRunner run = cvrec::AddCheckCommand(app);
      app.parse(std::string("check ") + name, false);
      status = run();
    }
    if (status != 0) {
      // Once more where it can be read.
      CLI::App app;
      cvrec::CommandRunner run = cvrec::AddCheckCommand(app);
      app.parse(std::string("check ") + name, false);
      run();
      Fail(std::string("cvrec check finds ") + name + " inconsistent");
    }
  }
  if (::chdir(cv::fuzz::ScratchDirectory().c_str()) != 0) Fail("cannot leave " + dir);
  return 0;
}
