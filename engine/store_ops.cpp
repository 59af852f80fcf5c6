// Operations on a directory's whole store: the names of its record files,
// and a consistent copy of it for backups.
#include <cstring>
#include <string>

#include "cvengine/engine_api.h"
#include "engine.h"
#include "file_name.h"

namespace cvengine {

namespace {

// The absolute directory named by `text` ("" is the current directory).
int16_t ResolveDirectory(std::string_view text, std::string* directory) {
  RecordFileName name;
  std::string probe = text.empty() ? std::string("x") : std::string(text) + "/x";
  if (int16_t st = ResolveRecordFileName(probe, &name); st != kSuccess) return st;
  *directory = name.directory;
  return kSuccess;
}

std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

int16_t Engine::FileNextName(const Args& a) {
  std::string directory;
  if (int16_t st = ResolveDirectory(KeyText(a.key, a.key_len), &directory); st != kSuccess) return st;
  Store* store = nullptr;
  if (int16_t st = GetStore(directory, false, &store); st != kSuccess) return st;
  std::string after(KeyText(a.data, a.DataLength()));
  std::string name;
  if (int16_t st = store->NextFileName(Folded(after), &name); st != kSuccess) return st;
  if (a.data == nullptr || a.DataLength() < name.size()) return kRecordLengthError;
  std::memcpy(a.data, name.data(), name.size());
  if (a.DataLength() > name.size()) a.data[name.size()] = 0;
  *a.data_len = static_cast<uint16_t>(name.size());
  return kSuccess;
}

int16_t Engine::StoreBackup(const Args& a) {
  if (txn_.active) return kTransactionActive;
  std::string_view text(reinterpret_cast<const char*>(a.key), a.key == nullptr ? 0 : a.key_len);
  size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return kInvalidFileName;
  std::string_view target_text = KeyText(a.key + zero + 1, a.key_len - zero - 1);
  if (target_text.empty()) return kInvalidFileName;
  std::string source, target;
  if (int16_t st = ResolveDirectory(text.substr(0, zero), &source); st != kSuccess) return st;
  int16_t st = ResolveDirectory(target_text, &target);
  if (st == kFileNotFound) return kCreateError;  // no such directory
  if (st != kSuccess) return st;
  if (source == target) return kFileAlreadyExists;
  Store* store = nullptr;
  if (st = GetStore(source, false, &store); st != kSuccess) return st;
  return store->BackupTo(target);
}

}  // namespace cvengine
