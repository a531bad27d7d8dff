#include "api/call_frame.h"

#include "api/error_names.h"
#include "api/lifecycle.h"

namespace tavrik::api {
namespace {

void WriteErrorLine(ErrorLine style, int32_t code) {
  const char* name = ErrorName(code);
  switch (style) {
    case ErrorLine::Tabs: log::LogLine("\t\terror = %s", name); break;
    case ErrorLine::NoTabs: log::LogLine("error = %s", name); break;
    case ErrorLine::ResultTabs: log::LogLine("\t\tresult = %s", name); break;
  }
}

}  // namespace

CallFrame::CallFrame(FrameRules rules) : rules_(rules) {
  GlobalInit();
  devices_ = engine::CurrentDeviceList();
  if (rules_.takeLock) TakeLock();
}

CallFrame::~CallFrame() {
  if (locked_) engine::EngineUnlock();
}

void CallFrame::TakeLock() {
  if (lockTaken_) return;
  lockTaken_ = true;
  // On the update thread the pass already holds the lock: nothing is taken,
  // and nothing is released at the end.
  locked_ = engine::EngineLock();
}

int32_t CallFrame::Fail(int32_t code) {
  WriteErrorLine(rules_.errorLine, code);
  return code;
}

int32_t CallFrame::Result(int32_t value) {
  Line("\t\tresult = %d", value);
  return value;
}

int32_t CallFrame::HandleResult(int32_t handle) {
  Line("\t\tresult = 0x%X", handle);
  return handle;
}

int32_t FailOutsideFrame(FrameRules rules, int32_t code) {
  try {
    WriteErrorLine(rules.errorLine, code);
  } catch (...) {
    // Nothing more can be said about this call; its code still reaches the caller.
  }
  return code;
}

}  // namespace tavrik::api
