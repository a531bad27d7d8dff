// The sample play exports: starting 2D and 3D voices from a sample or from a
// random member of a sample group, and pausing or stopping every voice of a
// sample. Each runs under the engine lock for its whole call; the store is
// asked for the sample and its defaults inside it (engine lock, then store
// lock). The voice itself is made by the channel table.
#include <optional>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/vector_conversion.h"
#include "engine/channel_table.h"
#include "engine/voice_control.h"
#include "sample/sample_store.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::RunExport;

namespace {

// TAVRIK_Sample_PlayEx names its failures on a "result = " line.
constexpr api::FrameRules kLockedErrorAsResult{true, api::ErrorLine::ResultTabs};

int32_t CreateFailureCode(engine::CreateFailure failure) {
  switch (failure) {
    case engine::CreateFailure::None: return 1;
    case engine::CreateFailure::InvalidParam: return TAVRIK_ERROR_INVALID_PARAM;
    case engine::CreateFailure::SampleBad: return TAVRIK_ERROR_SAMPLE_BAD;
    case engine::CreateFailure::NoFreeChannel: return TAVRIK_ERROR_NO_FREE_CHANNEL;
    case engine::CreateFailure::CreateChannel: return TAVRIK_ERROR_CREATE_CHANNEL;
    case engine::CreateFailure::SetChannelParam: return TAVRIK_ERROR_SET_CHANNEL_PARAM;
  }
  return TAVRIK_ERROR_UNKNOWN;
}

// A 3D play's Position and Velocity: an unreadable one counts as absent; the
// present ones are logged.
std::optional<engine::Vector3> ReadVector(CallFrame& frame, const char* name, const Vector3* given) {
  if (!api::IsReadable(given, sizeof(Vector3))) return std::nullopt;
  frame.Line("\t\t[in]%s->x = %f", name, given->x);
  frame.Line("\t\t[in]%s->y = %f", name, given->y);
  frame.Line("\t\t[in]%s->z = %f", name, given->z);
  return api::ToEngine(*given);
}

// What a play starts from: a sample handle given, or a member of a group.
// Without a device (or, for 3D, without a position) no member is chosen, and
// the handle 0 names no sample.
uint32_t ChooseFromGroup(const CallFrame& frame, int32_t SampleGroupID, bool hasPosition = true) {
  if (!frame.HasDevice() || !hasPosition) return 0;
  return sample::ChooseFromGroup(SampleGroupID);
}

// The short forms' parameters from the sample's defaults: pan for 2D, the
// distances for 3D. False when the handle names no sample.
bool TakeDefaults(uint32_t sampleHandle, engine::VoiceRequest& request, bool is3D) {
  sample::SampleDefault defaults;
  if (!sample::GetDefault(sampleHandle, defaults)) return false;
  request.priority = defaults.Priority;
  request.volumePercent = defaults.Volume;
  request.frequencyHz = defaults.Frequency;
  if (is3D) {
    request.minDistance = defaults.MinDist;
    request.maxDistance = defaults.MaxDist;
  } else {
    request.pan = defaults.Pan;
  }
  return true;
}

int32_t Finish(CallFrame& frame, const engine::CreateResult& created) {
  if (!created.Succeeded()) return frame.Fail(CreateFailureCode(created.failure));
  return frame.HandleResult(static_cast<int32_t>(created.handle));
}

engine::VoiceRequest Request(uint32_t sampleHandle, int32_t Loop, int32_t ChannelGroupID, int32_t Start) {
  engine::VoiceRequest request;
  request.sample = sampleHandle;
  request.loop = Loop;
  request.channelGroupId = ChannelGroupID;
  request.start = Start;
  return request;
}

// The two short forms share their steps after the call line: defaults from
// the sample chosen (only with a device, and for 3D only with a position),
// then the voice.
int32_t PlayShort2D(CallFrame& frame, uint32_t sampleHandle, int32_t Loop, int32_t ChannelGroupID, int32_t Start) {
  engine::VoiceRequest request = Request(sampleHandle, Loop, ChannelGroupID, Start);
  if (frame.HasDevice() && !TakeDefaults(sampleHandle, request, false)) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
  return Finish(frame, engine::CreateVoice2D(Engine(), request));
}

int32_t PlayShort3D(CallFrame& frame, uint32_t sampleHandle, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                    const std::optional<engine::Vector3>& position,
                    const std::optional<engine::Vector3>& velocity) {
  engine::VoiceRequest request = Request(sampleHandle, Loop, ChannelGroupID, Start);
  request.position = position;
  request.velocity = velocity;
  if (frame.HasDevice() && position && !TakeDefaults(sampleHandle, request, true)) {
    return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
  }
  return Finish(frame, engine::CreateVoice3D(Engine(), request));
}

int32_t PlayEx2D(CallFrame& frame, uint32_t sampleHandle, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                 int32_t Priority, int32_t Volume, int32_t Frequency, int32_t Pan) {
  engine::VoiceRequest request = Request(sampleHandle, Loop, ChannelGroupID, Start);
  request.priority = Priority;
  request.volumePercent = Volume;  // outside 0..255 it is held to the ends of the volume curve
  request.frequencyHz = Frequency;
  request.pan = Pan;
  return Finish(frame, engine::CreateVoice2D(Engine(), request));
}

int32_t PlayEx3D(CallFrame& frame, uint32_t sampleHandle, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                 const std::optional<engine::Vector3>& position, const std::optional<engine::Vector3>& velocity,
                 int32_t Priority, int32_t Volume, int32_t Frequency, float MinDist, float MaxDist) {
  engine::VoiceRequest request = Request(sampleHandle, Loop, ChannelGroupID, Start);
  request.position = position;
  request.velocity = velocity;
  request.priority = Priority;
  request.volumePercent = Volume;
  request.frequencyHz = Frequency;
  request.minDistance = MinDist;
  request.maxDistance = MaxDist;
  return Finish(frame, engine::CreateVoice3D(Engine(), request));
}

// Every voice started from the sample, matched on all 32 bits of its handle
// (a voice of a group keeps the handle of the member chosen).
engine::VoiceSelection VoicesOfSample(int32_t SampleID) { return {std::nullopt, static_cast<uint32_t>(SampleID)}; }

}  // namespace

TAVRIK_API int32_t TAVRIK_Sample_Play(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Play(0x%X, %d, %d, %d)", SampleID, Loop, ChannelGroupID, Start);
    return PlayShort2D(frame, static_cast<uint32_t>(SampleID), Loop, ChannelGroupID, Start);
  });
}

TAVRIK_API int32_t TAVRIK_Sample_PlayEx(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                        int32_t Priority, int32_t Volume, int32_t Frequency, int32_t Pan) {
  return RunExport(kLockedErrorAsResult, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_PlayEx(0x%X, %d, %d, %d, %d, %d, %d, %d)", SampleID, Loop, ChannelGroupID, Start,
                 Priority, Volume, Frequency, Pan);
    return PlayEx2D(frame, static_cast<uint32_t>(SampleID), Loop, ChannelGroupID, Start, Priority, Volume,
                    Frequency, Pan);
  });
}

TAVRIK_API int32_t TAVRIK_Sample_Play3D(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                        const Vector3* Position, const Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Play3D(0x%X, %d, %d, %d, 0x%X, 0x%X)", SampleID, Loop, ChannelGroupID, Start,
                 Position, Velocity);
    const auto position = ReadVector(frame, "Position", Position);
    const auto velocity = ReadVector(frame, "Velocity", Velocity);
    return PlayShort3D(frame, static_cast<uint32_t>(SampleID), Loop, ChannelGroupID, Start, position, velocity);
  });
}

TAVRIK_API int32_t TAVRIK_Sample_Play3DEx(int32_t SampleID, int32_t Loop, int32_t ChannelGroupID, int32_t Start,
                                          const Vector3* Position, const Vector3* Velocity, int32_t Priority,
                                          int32_t Volume, int32_t Frequency, float MinDist, float MaxDist) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Play3DEx(0x%X, %d, %d, %d, 0x%X, 0x%X, %d, %d, %d, %f, %f)", SampleID, Loop,
                 ChannelGroupID, Start, Position, Velocity, Priority, Volume, Frequency, MinDist, MaxDist);
    const auto position = ReadVector(frame, "Position", Position);
    const auto velocity = ReadVector(frame, "Velocity", Velocity);
    return PlayEx3D(frame, static_cast<uint32_t>(SampleID), Loop, ChannelGroupID, Start, position, velocity,
                    Priority, Volume, Frequency, MinDist, MaxDist);
  });
}

TAVRIK_API int32_t TAVRIK_SampleGroup_Play(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                           int32_t Start) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SampleGroup_Play(0x%X, %d, %d, %d)", SampleGroupID, Loop, ChannelGroupID, Start);
    return PlayShort2D(frame, ChooseFromGroup(frame, SampleGroupID), Loop, ChannelGroupID, Start);
  });
}

TAVRIK_API int32_t TAVRIK_SampleGroup_PlayEx(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                             int32_t Start, int32_t Priority, int32_t Volume, int32_t Frequency,
                                             int32_t Pan) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SampleGroup_PlayEx(0x%X, %d, %d, %d, %d, %d, %d, %d)", SampleGroupID, Loop, ChannelGroupID,
                 Start, Priority, Volume, Frequency, Pan);
    return PlayEx2D(frame, ChooseFromGroup(frame, SampleGroupID), Loop, ChannelGroupID, Start, Priority, Volume,
                    Frequency, Pan);
  });
}

TAVRIK_API int32_t TAVRIK_SampleGroup_Play3D(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                             int32_t Start, const Vector3* Position, const Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SampleGroup_Play3D(0x%X, %d, %d, %d, 0x%X, 0x%X)", SampleGroupID, Loop, ChannelGroupID,
                 Start, Position, Velocity);
    const auto position = ReadVector(frame, "Position", Position);
    const auto velocity = ReadVector(frame, "Velocity", Velocity);
    return PlayShort3D(frame, ChooseFromGroup(frame, SampleGroupID, position.has_value()), Loop, ChannelGroupID,
                       Start, position, velocity);
  });
}

TAVRIK_API int32_t TAVRIK_SampleGroup_Play3DEx(int32_t SampleGroupID, int32_t Loop, int32_t ChannelGroupID,
                                               int32_t Start, const Vector3* Position, const Vector3* Velocity,
                                               int32_t Priority, int32_t Volume, int32_t Frequency, float MinDist,
                                               float MaxDist) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SampleGroup_Play3DEx(0x%X, %d, %d, %d, 0x%X, 0x%X, %d, %d, %d, %f, %f)", SampleGroupID,
                 Loop, ChannelGroupID, Start, Position, Velocity, Priority, Volume, Frequency, MinDist, MaxDist);
    const auto position = ReadVector(frame, "Position", Position);
    const auto velocity = ReadVector(frame, "Velocity", Velocity);
    return PlayEx3D(frame, ChooseFromGroup(frame, SampleGroupID, position.has_value()), Loop, ChannelGroupID, Start,
                    position, velocity, Priority, Volume, Frequency, MinDist, MaxDist);
  });
}

TAVRIK_API int32_t TAVRIK_Sample_Pause(int32_t SampleID, int32_t Pause) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Pause(0x%X, %d)", SampleID, Pause);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Pausing leaves all but playing voices alone, resuming all but paused ones.
    engine::PauseVoices(Engine(), VoicesOfSample(SampleID), Pause);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Sample_Stop(int32_t SampleID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Sample_Stop(0x%X)", SampleID);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    engine::StopVoices(Engine(), VoicesOfSample(SampleID));
    return frame.Done();
  });
}
