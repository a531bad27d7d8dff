// The two setters of the I/O callbacks. They need neither a device nor the
// engine lock; the table they replace is guarded by the store lock. Sounds
// already loaded keep the callbacks they were opened with.
#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "sample/sample_store.h"
#include "source/io_callbacks.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

TAVRIK_API int32_t TAVRIK_SetMemoryCallbacks(TAVRIK_MemAllocProc MemAlloc, TAVRIK_MemFreeProc MemFree) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetMemoryCallbacks(0x%X, 0x%X)", MemAlloc, MemFree);
    if (!api::IsCallable(MemAlloc) || !api::IsCallable(MemFree)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    auto storeLock = sample::LockSampleStore();
    source::SetMemoryCallbacks(MemAlloc, MemFree);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_SetFileCallbacks(TAVRIK_FileOpenProc FileOpen, TAVRIK_FileSeekProc FileSeek,
                                           TAVRIK_FileReadProc FileRead, TAVRIK_FileCloseProc FileClose) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetFileCallbacks(0x%X, 0x%X, 0x%X, 0x%X)", FileOpen, FileSeek, FileRead, FileClose);
    if (!api::IsCallable(FileOpen) || !api::IsCallable(FileSeek) || !api::IsCallable(FileRead) ||
        !api::IsCallable(FileClose)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    auto storeLock = sample::LockSampleStore();
    source::SetFileCallbacks(FileOpen, FileSeek, FileRead, FileClose);
    return frame.Done();
  });
}
