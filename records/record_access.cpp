/*
 * Holds one program-wide record file access pointer: SetRecordFileAccess swaps it and returns the
 * previous one, and FileAccess throws Abort while none is set.
 */
#include "records/record_access.h"

#include "records/abort.h"

namespace cv {

namespace {
RecordFileAccess* g_access = nullptr;
}  // namespace

RecordFileAccess* SetRecordFileAccess(RecordFileAccess* access) {
  RecordFileAccess* previous = g_access;
  g_access = access;
  return previous;
}

RecordFileAccess& FileAccess() {
  if (!g_access) throw Abort("WBTRV32.DLL is not loaded!");
  return *g_access;
}

}  // namespace cv
