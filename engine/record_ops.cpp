// Reads (get, step, get direct), get position, insert, update and delete.
#include <cstring>

#include "cvengine/engine_api.h"
#include "engine.h"

namespace cvengine {

namespace {

// Builds a 32-bit value from four bytes, least significant first. Read uses it to take the
// position a get-direct caller places in the first four data bytes; for example, bytes 01 02 00 00
// give 0x0201, which is 513.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Writes v as four little-endian bytes, the inverse of Le32. A position returned by GetPosition
// can therefore be passed back unchanged as the start of a get-direct data buffer.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Step operations move in physical record order and ignore the key number. Read treats them, and
// get-direct, as unkeyed.
bool IsStepOp(uint16_t base) {
  return base == kStepNext || base == kStepFirst || base == kStepLast || base == kStepPrevious;
}

// How often a locking read starts again when the record changed between
// reading it and locking it.
constexpr int kLockedReadTries = 4;

// How many numbers an auto-increment insert tries past those other
// programs' open transactions hold.
constexpr int kAutoIncrementTries = 1000;

}  // namespace

// Handles every read kind for the handle named by the position block. It checks the key number and
// buffers, moves the handle's cursor or reads by position, and can lock the record and read it
// again. On success it copies the record out and resets the handle's currency (record, position,
// key path, key value, sequence), which later next/previous reads start from.
int16_t Engine::Read(uint16_t base, LockRequest lock, const Args& a) {
  Handle* hp = FindHandle(a.pos_block);
  if (hp == nullptr) return kFileNotOpen;
  Handle& h = *hp;
  StoreFile& file = *h.file->file;
  const FileDef& def = file.def();
  const uint16_t record_length = def.record_length();

  bool keyed = !IsStepOp(base) && base != kGetDirect;
  int k = a.key_num;
  // Keyed reads need a key number in range. Get-direct also accepts a negative key number, which
  // leaves the handle with no key path (see the k >= 0 test below).
  if (keyed && (k < 0 || k >= def.key_count())) return kInvalidKeyNumber;
  if (base == kGetDirect && k >= def.key_count()) return kInvalidKeyNumber;
  // The buffer must hold a whole record. For get-direct, the same buffer also carries the position
  // in its first four bytes on entry.
  if (a.data == nullptr || a.DataLength() < record_length) return kRecordLengthError;

  // Where the search starts.
  bool search = base == kGetEqual || base == kGetGreater || base == kGetGreaterOrEqual || base == kGetLess ||
                base == kGetLessOrEqual;
  if (search) {
    // The caller's raw key is encoded into search_, so the cursor compares encoded values. A key
    // buffer shorter than the key's defined length is rejected.
    if (a.key == nullptr || a.key_len < def.key(k).length) return kKeyBufferTooShort;
    def.EncodeFromRaw(k, a.key, &search_);
  }
  uint32_t direct_pos = 0;
  if (base == kGetDirect) direct_pos = Le32(a.data);
  // After a step or an unkeyed get-direct, the handle has a record but no key path. Next/previous
  // then rebuilds the record's key value and sequence in key k, so the move starts beside that
  // entry. A record no longer at its address is reported as invalid positioning.
  if ((base == kGetNext || base == kGetPrevious) && h.key_path < 0) {
    // A current record without a key path (after a step): place it on this one.
    if (!h.has_record) return kInvalidPositioning;
    int64_t seq = 0;
    if (int16_t st = file.KeySeq(h.pos, k, &seq); st != kSuccess)
      return st == kInvalidRecordAddress ? int16_t{kInvalidPositioning} : st;
    def.EncodeFromRecord(k, reinterpret_cast<const uint8_t*>(h.record.data()), &h.key_value);
    h.key_seq = seq;
    h.key_path = k;
  }
  // Once a key path is set, next/previous must name the same key.
  if ((base == kGetNext || base == kGetPrevious) && k != h.key_path) return kDifferentKeyNumber;
  // A position of 0 never names a record (get-direct rejects it), so there is no place to step
  // from.
  if ((base == kStepNext || base == kStepPrevious) && h.pos == 0) return kInvalidPositioning;

  CursorRow row;
  std::string direct_record;
  // The loop retries only when this read newly took a lock and the file's change stamp no longer
  // matches the row's stamp. On attempt kLockedReadTries, the record is accepted as read.
  for (int attempt = 1;; ++attempt) {
    int16_t st = kSuccess;
    StoreCursor& c = *h.cursor;
    switch (base) {
      case kGetEqual:
        st = c.MoveKey(k, Direction::kForward, search_, kBeforeAllDuplicates, &row);
        // Starting before all duplicates lands on the first entry equal to search_. Running off
        // the end, or landing on a larger value, means no equal key exists.
        if (st == kEndOfFile || (st == kSuccess && row.value != search_)) st = kKeyNotFound;
        break;
      case kGetGreater:
        // The sequence argument picks where among entries equal to search_ the move starts.
        // Starting after all duplicates skips equal entries going forward. Going backward, the two
        // positions include or exclude equal entries the other way round.
        st = c.MoveKey(k, Direction::kForward, search_, kAfterAllDuplicates, &row);
        break;
      case kGetGreaterOrEqual:
        st = c.MoveKey(k, Direction::kForward, search_, kBeforeAllDuplicates, &row);
        break;
      case kGetLess:
        st = c.MoveKey(k, Direction::kBackward, search_, kBeforeAllDuplicates, &row);
        break;
      case kGetLessOrEqual:
        st = c.MoveKey(k, Direction::kBackward, search_, kAfterAllDuplicates, &row);
        break;
      case kGetFirst:
        st = c.KeyEnd(k, Direction::kForward, &row);
        break;
      case kGetLast:
        st = c.KeyEnd(k, Direction::kBackward, &row);
        break;
      case kGetNext:
      case kGetPrevious: {
        Direction dir = base == kGetNext ? Direction::kForward : Direction::kBackward;
        // Next/previous restart from the saved key value and sequence rather than from the
        // cursor's own state. So a record deleted through this handle still leaves a starting
        // point, because Delete keeps these fields.
        st = c.MoveKey(k, dir, h.key_value, h.key_seq, &row);
        break;
      }
      case kStepFirst:
        // Step first/last pass 0 as the starting position; step next/previous pass the handle's
        // current position.
        st = c.MovePhysical(Direction::kForward, 0, &row);
        break;
      case kStepLast:
        st = c.MovePhysical(Direction::kBackward, 0, &row);
        break;
      case kStepNext:
        st = c.MovePhysical(Direction::kForward, h.pos, &row);
        break;
      case kStepPrevious:
        st = c.MovePhysical(Direction::kBackward, h.pos, &row);
        break;
      case kGetDirect:
        if (direct_pos == 0) return kInvalidRecordAddress;
        // A positional read fills no key value or sequence in row. This is why key currency for
        // get-direct is worked out after the loop.
        st = file.Read(direct_pos, &direct_record, &row.stamp);
        row.pos = direct_pos;
        row.data = direct_record;
        break;
    }
    if (st != kSuccess) return st;
    // A stored record whose length differs from the file definition is reported as unreadable and
    // is never copied out.
    if (row.data.size() != record_length) return kStoreUnreadable;

    if (lock.kind == LockKind::kNone) break;
    bool taken = false;
    // taken is true only when this call took a new lock. Only then can the record have changed
    // between reading it unguarded and locking it.
    if (int16_t lst = TakeReadLock(h, lock, row.pos, &taken); lst != kSuccess) return lst;
    // A lock taken now protects the record from here on; if the file changed
    // since the record was read, read it again under the lock.
    if (taken && attempt < kLockedReadTries && file.ChangeStamp() != row.stamp) {
      // The lock is given back before the same operation runs again. For next/previous, the
      // handle's key value is still unchanged, so the retry starts from the same place.
      UndoReadLock(h, lock, row.pos);
      continue;
    }
    AcceptReadLock(h, lock, row.pos);
    break;
  }

  // The read succeeded: copy out and move the currency.
  std::memcpy(a.data, row.data.data(), record_length);
  *a.data_len = record_length;
  // Currency changes only after the read has fully succeeded. An earlier failure leaves the
  // previous record and position in place, apart from a key path set just above for next/previous.
  h.record.assign(row.data);
  h.pos = row.pos;
  h.has_record = true;
  if (keyed) {
    h.key_path = k;
    h.key_value.assign(row.value);
    h.key_seq = row.seq;
  } else if (base == kGetDirect && k >= 0) {
    int64_t seq = 0;
    if (int16_t st = file.KeySeq(row.pos, k, &seq); st == kSuccess) {
      h.key_path = k;
      def.EncodeFromRecord(k, reinterpret_cast<const uint8_t*>(h.record.data()), &h.key_value);
      h.key_seq = seq;
    } else {
      h.key_path = -1;
    }
  } else {
    h.key_path = -1;
  }
  // The key buffer receives the current key value only when it is large enough; a shorter buffer
  // is not an error.
  if (h.key_path >= 0 && a.key != nullptr && a.key_len >= def.key(h.key_path).length)
    def.DecodeToRaw(h.key_path, h.key_value, a.key);
  return kSuccess;
}

int16_t Engine::GetPosition(const Args& a) {
  Handle* h = FindHandle(a.pos_block);
  if (h == nullptr) return kFileNotOpen;
  // After a delete, or before any read, the handle has no record, so there is no position to
  // report.
  if (!h->has_record) return kInvalidPositioning;
  if (a.data == nullptr || a.DataLength() < 4) return kRecordLengthError;
  PutLe32(a.data, h->pos);
  *a.data_len = 4;
  return kSuccess;
}

// Reads the record at the handle's position again and compares its bytes with the handle's copy.
// Any difference, or a record no longer at that address, gives kConflict.
int16_t Engine::CheckUnchanged(Handle& h) {
  std::string now;
  uint64_t stamp = 0;
  int16_t st = h.file->file->Read(h.pos, &now, &stamp);
  if (st == kInvalidRecordAddress) return kConflict;
  if (st != kSuccess) return st;
  return now == h.record ? int16_t{kSuccess} : int16_t{kConflict};
}

// Reserves, through HoldValue into call, the encoded value of every unique key in rec, so other
// callers cannot claim the same value. Duplicate keys are skipped. A zero auto-increment field is
// replaced with a number before its value is held.
int16_t Engine::PrepareInsert(OpenFile& of, StoreFile& file, uint8_t* rec, ValueHolds* call) {
  const FileDef& def = file.def();
  std::string value;
  for (int i = 0; i < def.key_count(); ++i) {
    const KeyDef& key = def.key(i);
    if (key.duplicates) continue;
    if (key.auto_increment) {
      const KeySegment& seg = key.segments[0];
      // Only the first segment is an auto-increment field. A nonzero number there is handled like
      // any other unique value.
      if (ReadSigned(rec + seg.offset, seg.length) == 0) {
        // One more than the highest in use; a number another program's
        // open transaction holds is passed over, and one committed since
        // the highest was read is looked for again.
        int64_t next = 0;
        if (int16_t st = file.NextAutoIncrement(i, &next); st != kSuccess) return st;
        // Example: if NextAutoIncrement gives 7 and 7 is held by another transaction
        // (kRecordLocked) or already stored (taken), the loop tries 8, and so on. After 1000 tries
        // it returns kRecordLocked. A number past the field's maximum gives kDuplicateKey.
        for (int tries = 0;; ++tries) {
          if (tries == kAutoIncrementTries) return kRecordLocked;
          if (next > MaxSigned(seg.length)) return kDuplicateKey;
          WriteSigned(rec + seg.offset, seg.length, next);
          def.EncodeFromRecord(i, rec, &value);
          int16_t st = HoldValue(of, i, value, call);
          bool taken = false;
          if (st == kSuccess) st = file.FindValue(i, value, &taken);
          if (st == kSuccess && !taken) break;
          if (st != kSuccess && st != kRecordLocked) return st;
          ++next;
        }
        // The assigned value is already held, so the general hold below is skipped.
        continue;
      }
    }
    def.EncodeFromRecord(i, rec, &value);
    if (int16_t st = HoldValue(of, i, value, call); st != kSuccess) return st;
  }
  return kSuccess;
}

int16_t Engine::Insert(const Args& a) {
  Handle* hp = FindHandle(a.pos_block);
  if (hp == nullptr) return kFileNotOpen;
  Handle& h = *hp;
  OpenFile& of = *h.file;
  const FileDef& def = of.def();
  if (a.data == nullptr || a.DataLength() != def.record_length()) return kRecordLengthError;
  int k = a.key_num;
  if (def.key_count() > 0 && (k < 0 || k >= def.key_count())) return kInvalidKeyNumber;

  // Inside a transaction, the write goes through the transaction's view of the file. Outside one,
  // it goes to the base file, bracketed by BeginWrite and FinishWrite, whose result becomes the
  // final status.
  const bool in_transaction = txn_.active;
  if (in_transaction) {
    if (int16_t st = JoinTransaction(of.store); st != kSuccess) return st;
  }
  StoreFile& file = in_transaction ? static_cast<StoreFile&>(*of.file) : of.file->base();
  Store* store = of.store;
  if (!in_transaction) {
    if (int16_t st = BeginWrite(store); st != kSuccess) return st;
  }
  ValueHolds call;
  // The record is copied into scratch_ because PrepareInsert may write an assigned number into it.
  // The caller's buffer is updated only after success.
  scratch_.assign(reinterpret_cast<const char*>(a.data), def.record_length());
  auto* rec = reinterpret_cast<uint8_t*>(scratch_.data());
  int16_t st = PrepareInsert(of, file, rec, &call);
  if (in_transaction) of.file->SetValuesHeld(ValuesHeldAlone(of));
  uint32_t pos = 0;
  int64_t seq = 0;
  if (st == kSuccess) st = file.Insert(scratch_, k, &pos, &seq);
  if (!in_transaction) st = FinishWrite(store, st);
  // Held values are released only after FinishWrite, so they stay reserved until the write ends,
  // whatever its outcome.
  ReleaseValues(&call);
  if (st != kSuccess) return st;

  std::memcpy(a.data, rec, def.record_length());
  // The swap gives the new record to the handle and leaves scratch_ holding its old record as a
  // reusable buffer.
  h.record.swap(scratch_);
  h.pos = pos;
  h.has_record = true;
  // The inserted record becomes current in key k with the sequence returned by the insert, so
  // next/previous continue from it.
  if (def.key_count() > 0) {
    h.key_path = k;
    def.EncodeFromRecord(k, reinterpret_cast<const uint8_t*>(h.record.data()), &h.key_value);
    h.key_seq = seq;
    if (a.key != nullptr && a.key_len >= def.key(k).length) def.DecodeToRaw(k, h.key_value, a.key);
  } else {
    h.key_path = -1;
  }
  return kSuccess;
}

int16_t Engine::Update(const Args& a) {
  Handle* hp = FindHandle(a.pos_block);
  if (hp == nullptr) return kFileNotOpen;
  Handle& h = *hp;
  OpenFile& of = *h.file;
  const FileDef& def = of.def();
  if (!h.has_record) return kInvalidPositioning;
  if (a.data == nullptr || a.DataLength() != def.record_length()) return kRecordLengthError;
  int k = a.key_num;
  if (def.key_count() > 0 && (k < 0 || k >= def.key_count())) return kInvalidKeyNumber;

  const auto* old_rec = reinterpret_cast<const uint8_t*>(h.record.data());
  std::string old_value, new_value;
  // Keys not marked modifiable must keep their encoded value. This is checked against the handle's
  // copy of the record before any write begins.
  for (int i = 0; i < def.key_count(); ++i) {
    if (def.key(i).modifiable) continue;
    def.EncodeFromRecord(i, old_rec, &old_value);
    def.EncodeFromRecord(i, a.data, &new_value);
    if (old_value != new_value) return kModifiableKeyChanged;
  }

  const bool in_transaction = txn_.active;
  if (in_transaction) {
    if (int16_t st = JoinTransaction(of.store); st != kSuccess) return st;
  }
  StoreFile& file = in_transaction ? static_cast<StoreFile&>(*of.file) : of.file->base();
  Store* store = of.store;
  if (!in_transaction) {
    if (int16_t st = BeginWrite(store); st != kSuccess) return st;
  }
  // The record is locked before it is compared with what this handle
  // read: from then on no other program can change it.
  bool release_lock = false;
  // release_lock is set when the lock was taken only for this call; it is dropped once the write
  // has finished.
  int16_t st = LockForWrite(h, h.pos, &release_lock);
  if (st == kSuccess) st = CheckUnchanged(h);
  ValueHolds call;
  // Only unique keys whose value changes need their new value held; an unchanged value already
  // belongs to this record.
  for (int i = 0; i < def.key_count() && st == kSuccess; ++i) {
    if (def.key(i).duplicates) continue;
    def.EncodeFromRecord(i, old_rec, &old_value);
    def.EncodeFromRecord(i, a.data, &new_value);
    if (old_value != new_value) st = HoldValue(of, i, new_value, &call);
  }
  int64_t seq = 0;
  scratch_.assign(reinterpret_cast<const char*>(a.data), def.record_length());
  if (st == kSuccess) st = file.Update(h.pos, scratch_, k, &seq);
  if (!in_transaction) st = FinishWrite(store, st);
  ReleaseValues(&call);
  RecordLockKey lock_key{store, of.id, h.pos};
  if (release_lock) locks_.Drop(lock_key);
  if (st != kSuccess) return st;

  // Outside a transaction, a successful write also releases a single-record lock the handle held
  // on this record.
  if (!in_transaction && h.single_lock == h.pos) {
    locks_.Drop(lock_key);
    h.single_lock = 0;
  }
  h.record.swap(scratch_);
  h.has_record = true;
  if (def.key_count() > 0) {
    h.key_path = k;
    def.EncodeFromRecord(k, reinterpret_cast<const uint8_t*>(h.record.data()), &h.key_value);
    h.key_seq = seq;
    if (a.key != nullptr && a.key_len >= def.key(k).length) def.DecodeToRaw(k, h.key_value, a.key);
  }
  return kSuccess;
}

int16_t Engine::Delete(const Args& a) {
  Handle* hp = FindHandle(a.pos_block);
  if (hp == nullptr) return kFileNotOpen;
  Handle& h = *hp;
  OpenFile& of = *h.file;
  if (!h.has_record) return kInvalidPositioning;

  const bool in_transaction = txn_.active;
  if (in_transaction) {
    if (int16_t st = JoinTransaction(of.store); st != kSuccess) return st;
  }
  StoreFile& file = in_transaction ? static_cast<StoreFile&>(*of.file) : of.file->base();
  Store* store = of.store;
  if (!in_transaction) {
    if (int16_t st = BeginWrite(store); st != kSuccess) return st;
  }
  bool release_lock = false;
  // As in Update, the record is locked before it is compared, so the delete removes exactly the
  // record this handle read.
  int16_t st = LockForWrite(h, h.pos, &release_lock);
  if (st == kSuccess) st = CheckUnchanged(h);
  if (st == kSuccess) st = file.Delete(h.pos);
  if (!in_transaction) st = FinishWrite(store, st);
  RecordLockKey lock_key{store, of.id, h.pos};
  if (release_lock) locks_.Drop(lock_key);
  if (st != kSuccess) return st;

  if (!in_transaction && h.single_lock == h.pos) {
    locks_.Drop(lock_key);
    h.single_lock = 0;
  }
  // The key path, value and position stay: next and previous continue from
  // where the record stood.
  h.has_record = false;
  // With has_record false, update, delete and get-position refuse until another read positions the
  // handle.
  h.record.clear();
  return kSuccess;
}

}  // namespace cvengine
