// The store exports: loading and unloading sound files, their length and
// rate, and per-sample defaults. The store needs no engine, so these take no
// engine lock and need no device (the frame still runs the one-time
// initialisation); the store takes its own lock inside each operation.
#include <algorithm>
#include <optional>
#include <string>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "sample/sample_store.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::RunExport;

namespace {

sample::SampleDefault ToStore(const SampleDefault& given) {
  return {given.SampleGroupID, given.Priority, given.Frequency, given.Volume,
          given.Pan,           given.MinDist,  given.MaxDist};
}

SampleDefault FromStore(const sample::SampleDefault& stored) {
  return {stored.SampleGroupID, stored.Priority, stored.Frequency, stored.Volume,
          stored.Pan,           stored.MinDist,  stored.MaxDist};
}

// The seven detail lines, "[in]" for records received, "[out]" for records
// filled; the log lists Priority after Pan.
void LogDefault(CallFrame& frame, const char* direction, const SampleDefault& record) {
  const std::string prefix = std::string("\t\t[") + direction + "]Default->";
  frame.Line((prefix + "SampleGroupID = %d").c_str(), record.SampleGroupID);
  frame.Line((prefix + "Frequency     = %d").c_str(), record.Frequency);
  frame.Line((prefix + "Volume        = %d").c_str(), record.Volume);
  frame.Line((prefix + "Pan           = %d").c_str(), record.Pan);
  frame.Line((prefix + "Priority      = %d").c_str(), record.Priority);
  frame.Line((prefix + "MinDist       = %f").c_str(), record.MinDist);
  frame.Line((prefix + "MaxDist       = %f").c_str(), record.MaxDist);
}

// Getters answer with a value of 0 or more: a length or rate beyond the
// 32-bit signed range is reported as the largest value, never as a negative
// number that would read as an error code.
int32_t AsGetterResult(uint64_t value) {
  return static_cast<int32_t>(std::min<uint64_t>(value, INT32_MAX));
}

// The shared shape of the three file queries. query gives the value, or
// nothing for a sound without one (no length, or no rate).
template <typename Query>
int32_t FileQuery(CallFrame& frame, int32_t SampleID, Query query) {
  const std::shared_ptr<source::SoundObject> sound = sample::Find(static_cast<uint32_t>(SampleID));
  if (sound == nullptr) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
  const std::optional<uint64_t> value = query(*sound);
  if (!value) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
  return frame.Result(AsGetterResult(*value));
}

std::optional<uint64_t> UnlessZero(uint64_t value) {
  return value != 0 ? std::optional<uint64_t>(value) : std::nullopt;
}

}  // namespace

TAVRIK_API int32_t TAVRIK_Sample_LoadFile(const char* FileName, int32_t MemFlag, const SampleDefault* Default) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    const bool hasName = api::IsReadable(FileName, 1);
    const bool hasDefault = api::IsReadable(Default, sizeof(SampleDefault));
    frame.Header("TAVRIK_Sample_LoadFile(%s, %d, 0x%X)", hasName ? FileName : "error FileName", MemFlag, Default);
    if (hasDefault) LogDefault(frame, "in", *Default);
    if (!hasName) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
    const sample::SampleDefault given = hasDefault ? ToStore(*Default) : sample::SampleDefault{};
    const uint32_t handle = sample::Load(FileName, MemFlag, hasDefault ? &given : nullptr);
    if (handle == 0) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
    return frame.HandleResult(static_cast<int32_t>(handle));
  });
}

// Neither unload stops voices: a voice keeps its own reference to the sound.
TAVRIK_API int32_t TAVRIK_Sample_UnloadAll(void) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_UnloadAll()");
    sample::UnloadAll();
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Sample_Unload(int32_t SampleID) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Unload(0x%X)", SampleID);
    sample::Unload(static_cast<uint32_t>(SampleID));
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Sample_GetFileLength(int32_t SampleID) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_GetFileLength(0x%X)", SampleID);
    return FileQuery(frame, SampleID, [](source::SoundObject& sound) { return UnlessZero(sound.GetLength()); });
  });
}

TAVRIK_API int32_t TAVRIK_Sample_GetFileLengthMs(int32_t SampleID) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_GetFileLengthMs(0x%X)", SampleID);
    return FileQuery(frame, SampleID, [](source::SoundObject& sound) -> std::optional<uint64_t> {
      const uint64_t frames = sound.GetLength();
      const uint64_t rate = sound.GetFormat()->nSamplesPerSec;
      // Frames without a rate have no duration to divide out: no usable sound.
      if (frames == 0 || rate == 0) return std::nullopt;
      return frames * 1000 / rate;  // truncated: one frame at 44100 Hz is 0 ms
    });
  });
}

TAVRIK_API int32_t TAVRIK_Sample_GetFileFrequency(int32_t SampleID) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_GetFileFrequency(0x%X)", SampleID);
    return FileQuery(frame, SampleID,
                     [](source::SoundObject& sound) { return UnlessZero(sound.GetFormat()->nSamplesPerSec); });
  });
}

TAVRIK_API int32_t TAVRIK_Sample_SetDefault(int32_t SampleID, const SampleDefault* Default) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_SetDefault(0x%X, 0x%X)", SampleID, Default);
    if (!api::IsReadable(Default, sizeof(SampleDefault))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    LogDefault(frame, "in", *Default);
    if (!sample::SetDefault(static_cast<uint32_t>(SampleID), ToStore(*Default))) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Sample_GetDefault(int32_t SampleID, SampleDefault* Default) {
  return RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_GetDefault(0x%X, 0x%X)", SampleID, Default);
    sample::SampleDefault stored;
    if (!api::IsWritable(Default, sizeof(SampleDefault)) ||
        !sample::GetDefault(static_cast<uint32_t>(SampleID), stored)) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    *Default = FromStore(stored);
    LogDefault(frame, "out", *Default);
    return frame.Done();
  });
}
