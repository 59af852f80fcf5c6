// cvengine_probe: a second engine client for the process tests. It reads
// one command per line from standard input, runs it against one record
// file of the test layout (engine_test_support.h) and answers one line:
// the status, then the command's results.
//
//   create NAME                 create the test layout
//   open NAME MODE              open (0 normal, -4 exclusive)
//   close
//   insert NAME CODE            insert a record (key 1 name, key 2 code);
//                               answers "status number position"
//   insertmany N PREFIX         N inserts of PREFIX<i>; answers the first
//                               failing status or 0
//   insertfor MS PREFIX         inserts of PREFIX<i>, each its own write,
//                               for MS milliseconds; answers "status
//                               inserts" (status: the first failing or 0)
//   get OP KEY [VALUE]          a read (OP with its bias); VALUE is the key
//                               text (key 1: padded to 10 with blanks);
//                               answers "status number name"
//   direct POSITION OP KEY      get direct (OP 23 + bias)
//   position                    get position; answers "status position"
//   rename NAME                 update the current record's key 1 name
//   delete
//   unlock KEY [POSITION]
//   begin OP | end | abort
//   count                       answers "status records"
//   exit
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "engine_test_support.h"

using namespace cvengine;
using namespace cvengine::testing;

int main() {
  std::ios::sync_with_stdio(false);
  if (int16_t st = CvEngineInit(""); st != kSuccess) {
    std::cout << "init " << st << std::endl;
    return 1;
  }
  RecordFile file;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::ostringstream out;
    if (cmd == "exit") break;
    if (cmd == "create") {
      std::string name;
      in >> name;
      out << CreateFile(name, TestSpec());
    } else if (cmd == "open") {
      std::string name;
      int mode = 0;
      in >> name >> mode;
      out << file.Open(name, static_cast<int8_t>(mode));
    } else if (cmd == "close") {
      out << file.Close();
    } else if (cmd == "insert") {
      std::string name, code;
      in >> name >> code;
      std::string r = TestRecord(name, code);
      int16_t st = file.Insert(&r, 1);
      uint32_t pos = 0;
      if (st == kSuccess) file.Position(&pos);
      out << st << " " << RecordNumber(r) << " " << pos;
    } else if (cmd == "insertmany") {
      int n = 0;
      std::string prefix;
      in >> n >> prefix;
      int16_t st = kSuccess;
      for (int i = 0; i < n && st == kSuccess; ++i) {
        std::string r = TestRecord(prefix + std::to_string(i), prefix.substr(0, 2) + std::to_string(i));
        st = file.Insert(&r, 1);
      }
      out << st;
    } else if (cmd == "insertfor") {
      int ms = 0;
      std::string prefix;
      in >> ms >> prefix;
      int16_t st = kSuccess;
      int n = 0;
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for (; st == kSuccess && std::chrono::steady_clock::now() < end; ++n) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", n % 100000);
        std::string r = TestRecord(prefix + digits, prefix.substr(0, 1) + digits);
        st = file.Insert(&r, 1);
      }
      out << st << " " << (st == kSuccess ? n : n - 1);
    } else if (cmd == "get" || cmd == "direct") {
      int op = 0, key = 0;
      uint32_t position = 0;
      std::string value;
      if (cmd == "direct") in >> position;
      in >> op >> key >> value;
      if (key == 1 && !value.empty()) value = (value + std::string(10, ' ')).substr(0, 10);
      Read r = cmd == "direct" ? file.Direct(position, static_cast<int8_t>(key), static_cast<uint16_t>(op - kGetDirect))
                               : file.Get(static_cast<uint16_t>(op), static_cast<int8_t>(key), value);
      out << r.status;
      if (r.status == kSuccess) out << " " << RecordNumber(r.record) << " " << RecordName(r.record);
    } else if (cmd == "position") {
      uint32_t pos = 0;
      int16_t st = file.Position(&pos);
      out << st << " " << pos;
    } else if (cmd == "rename") {
      std::string name;
      in >> name;
      uint32_t pos = 0;
      int16_t st = file.Position(&pos);
      if (st == kSuccess) {
        Read r = file.Direct(pos, 1);
        st = r.status;
        if (st == kSuccess) {
          std::string changed = r.record;
          changed.replace(4, 10, (name + std::string(10, ' ')).substr(0, 10));
          st = file.Update(changed, 1);
        }
      }
      out << st;
    } else if (cmd == "delete") {
      out << file.Delete();
    } else if (cmd == "unlock") {
      int key = 0;
      uint32_t pos = 0;
      in >> key >> pos;
      out << file.Unlock(static_cast<int8_t>(key), pos);
    } else if (cmd == "begin") {
      int op = kBeginTransaction;
      in >> op;
      out << file.Call(static_cast<uint16_t>(op), nullptr, nullptr, 0).status;
    } else if (cmd == "end") {
      out << file.Call(kEndTransaction, nullptr, nullptr, 0).status;
    } else if (cmd == "abort") {
      out << file.Call(kAbortTransaction, nullptr, nullptr, 0).status;
    } else if (cmd == "count") {
      uint32_t n = file.Count();
      out << (n == UINT32_MAX ? file.Stat().status : 0) << " " << n;
    } else {
      out << "unknown";
    }
    std::cout << out.str() << std::endl;
  }
  CvEngineStop();
  return 0;
}
