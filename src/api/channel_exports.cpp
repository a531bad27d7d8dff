// The channel exports: one voice, named by its channel handle, started,
// paused, stopped and steered (volume, frequency, pan, position, range, loop,
// priority, worker). Each checks its arguments in order (range checks before
// the handle, so a bad value is reported as such even for a handle that names
// nothing), then runs one voice operation under the frame's engine lock.
#include <algorithm>
#include <cstdint>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/voice_units.h"
#include "engine/channel_table.h"
#include "engine/voice_control.h"
#include "engine/volume_curve.h"

using namespace tavrik;
using tavrik::api::AsGetterValue;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::FramesToMilliseconds;
using tavrik::api::MillisecondsToFrames;
using tavrik::api::RunExport;

namespace {

// The voice info is returned by value, so each call is a snapshot. An export that calls At twice
// can see two states.
engine::VoiceInfo At(int32_t slot) { return engine::VoiceInfoAt(Engine(), slot); }

// The slot of a live voice (a stopped one included until the update thread
// frees it), or -1.
int32_t Find(int32_t ChannelID) { return engine::FindChannel(Engine(), static_cast<uint32_t>(ChannelID)); }

// Both ends are allowed. For example, 0 and 100 pass, and 101 fails.
bool IsValidVolume(int32_t percent) { return percent >= 0 && percent <= 100; }
// The frequency is in Hz, within 100..100000 inclusive. For example, 44100 passes and 99 fails.
bool IsValidFrequency(int32_t hz) { return hz >= 100 && hz <= 100000; }

// The frame shared by the exports that act on one found voice: the device
// check, the handle, then the export's own work on the slot.
template <typename Work>
int32_t OnVoice(CallFrame& frame, int32_t ChannelID, Work work) {
  // Exports with range checks have already made this check. It gives the same answer again because
  // the frame's device list is the snapshot taken when the frame opened.
  if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
  const int32_t slot = Find(ChannelID);
  if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
  // Whatever the work returns (Done, Result or Fail) becomes the export's return value unchanged.
  return work(slot);
}

// The two fragment getters: each pointer that cannot be written is skipped,
// and only when both are does the call fail.
template <typename Convert>
int32_t GetFragment(CallFrame& frame, int32_t ChannelID, int32_t* Start, int32_t* End, Convert convert) {
  // The device check comes before the pointer probes, so no device reports TAVRIK_ERROR_NO_SOUND
  // even when both pointers are bad.
  if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
  const bool writeStart = api::IsWritable(Start, sizeof(int32_t));
  const bool writeEnd = api::IsWritable(End, sizeof(int32_t));
  // For example, a null End with a writable Start passes here, and only *Start is written and
  // logged.
  if (!writeStart && !writeEnd) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
  const int32_t slot = Find(ChannelID);
  if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
  // One snapshot serves both ends, so Start and End come from the same state of the voice.
  const engine::VoiceInfo voice = At(slot);
  if (writeStart) {
    *Start = convert(voice, voice.rangeStartFrames);
    // The value logged is the one written, after convert has run.
    frame.Line("\t\t[out]*Start = %d", *Start);
  }
  if (writeEnd) {
    *End = convert(voice, voice.rangeEndFrames);
    frame.Line("\t\t[out]*End = %d", *End);
  }
  return frame.Done();
}

// The voice is unused here. Frames pass straight through AsGetterValue, like the other frame
// getters.
int32_t AsFrames(const engine::VoiceInfo&, uint32_t frames) { return AsGetterValue(frames); }
// The conversion needs the voice's source rate. This is why GetFragment hands the whole info to
// convert.
int32_t AsMilliseconds(const engine::VoiceInfo& voice, uint32_t frames) {
  return AsGetterValue(FramesToMilliseconds(frames, voice.sourceRateHz));
}

}  // namespace

TAVRIK_API int32_t TAVRIK_Channel_Start(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Start(0x%X)", ChannelID);
    // Any voice that is not prepared returns success without change, since only a failing
    // VoiceStart reaches Fail.
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // Only a prepared voice starts; any other is left as it is.
      if (At(slot).state == engine::VoiceState::Prepared && !engine::VoiceStart(Engine(), slot)) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_Pause(int32_t ChannelID, int32_t Pause) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Pause(0x%X, %d)", ChannelID, Pause);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // Pause goes to the engine as given, with no check of its value here.
      if (!engine::VoicePause(Engine(), slot, Pause)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_Stop(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Stop(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // A stopped voice stays findable until the update thread frees it. Until then, Status on its
      // handle fails with TAVRIK_ERROR_UNKNOWN, and the other exports still find the slot.
      if (!engine::VoiceStop(Engine(), slot)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_Status(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Status(0x%X)", ChannelID);
    // Unlike the other channel exports, Status treats a missing handle as an answer rather than a
    // failure.
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t slot = Find(ChannelID);
    // A handle that names no voice (any more) is a voice that has ended.
    if (slot < 0) return frame.Result(0);
    // The codes are 1 for playing, 2 for paused and 3 for prepared. Together with 0 from above,
    // these are all the results this export gives.
    switch (At(slot).state) {
      case engine::VoiceState::Playing: return frame.Result(1);
      case engine::VoiceState::Paused: return frame.Result(2);
      case engine::VoiceState::Prepared: return frame.Result(3);
      default: return frame.Fail(TAVRIK_ERROR_UNKNOWN);  // stopped, until the update thread frees it
    }
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetVolume(int32_t ChannelID, int32_t Volume) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetVolume(0x%X, %d)", ChannelID, Volume);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The range check comes before the handle lookup, so 101 on a dead handle is reported as
    // TAVRIK_ERROR_INVALID_PARAM.
    if (!IsValidVolume(Volume)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // The 0..100 percentage is turned into the device's hundredths of a decibel before it is
      // set.
      if (!engine::VoiceSetVolume(Engine(), slot, engine::VolumeToDevice(Volume))) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetVolume(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetVolume(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      int32_t hundredthsDb = 0;
      if (!engine::VoiceGetVolume(Engine(), slot, hundredthsDb)) return frame.Fail(TAVRIK_ERROR_GET_CHANNEL_PARAM);
      // The device reading is mapped back through DeviceToVolume, so the result is on the setter's
      // scale and not in decibels.
      return frame.Result(engine::DeviceToVolume(hundredthsDb));
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetFrequency(int32_t ChannelID, int32_t Frequency) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetFrequency(0x%X, %d)", ChannelID, Frequency);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Out-of-range values fail before the handle is looked up, just as with the volume.
    if (!IsValidFrequency(Frequency)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // The frequency goes to the device unchanged, in Hz.
      if (!engine::VoiceSetFrequency(Engine(), slot, Frequency)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetFrequency(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetFrequency(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      int32_t hz = 0;
      if (!engine::VoiceGetFrequency(Engine(), slot, hz)) return frame.Fail(TAVRIK_ERROR_GET_CHANNEL_PARAM);
      return frame.Result(hz);
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetPlayPosition(int32_t ChannelID, int32_t Position) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetPlayPosition(0x%X, %d)", ChannelID, Position);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // Not held to the length: a position past the end plays the end.
      if (!engine::VoiceSetPlayPosition(Engine(), slot, static_cast<uint32_t>(Position))) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetPlayPosition(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetPlayPosition(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      uint32_t frames = 0;
      // The position is in frames, passed through AsGetterValue like the other frame results.
      if (!engine::VoiceGetPlayPosition(Engine(), slot, frames)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Result(AsGetterValue(frames));
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetPlayPositionMs(int32_t ChannelID, int32_t Ms) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetPlayPositionMs(0x%X, %d)", ChannelID, Ms);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      const engine::VoiceInfo voice = At(slot);
      // The conversion uses the source rate from the snapshot taken just above.
      const int64_t frames = MillisecondsToFrames(Ms, voice.sourceRateHz);
      // Exactly the end is a position; past it (or before the start) is not.
      if (frames < 0 || frames > int64_t{voice.lengthFrames}) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
      // The cast keeps the value, since the check above holds frames to 0..lengthFrames.
      if (!engine::VoiceSetPlayPosition(Engine(), slot, static_cast<uint32_t>(frames))) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetPlayPositionMs(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetPlayPositionMs(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      uint32_t frames = 0;
      if (!engine::VoiceGetPlayPosition(Engine(), slot, frames)) return frame.Fail(TAVRIK_ERROR_GET_CHANNEL_PARAM);
      // At is called again after the position read, only to get the rate for the conversion.
      return frame.Result(AsGetterValue(FramesToMilliseconds(frames, At(slot).sourceRateHz)));
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetWorker(int32_t ChannelID, TAVRIK_ChannelWorker Worker, int32_t Param,
                                            int32_t Interval) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetWorker(0x%X, 0x%X)", ChannelID, Worker);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // A null worker clears the voice's worker with a zero parameter and a zero interval,
      // whatever Param and Interval say.
      if (Worker == nullptr) {
        engine::VoiceSetWorker(Engine(), slot, nullptr, 0, 0);
        return frame.Done();
      }
      // An interval below 1 ms would be a worker that is never called (a
      // negative one reads as some 49 days): refused like 0.
      if (!api::IsCallable(Worker) || Interval <= 0) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
      // Interval is known to be positive here, so the cast to uint32_t keeps its value.
      engine::VoiceSetWorker(Engine(), slot, Worker, Param, static_cast<uint32_t>(Interval));
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetFragment(int32_t ChannelID, int32_t Start, int32_t End) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetFragment(0x%X, %d, %d)", ChannelID, Start, End);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Only negative or equal ends are refused here. For example, (0, 0) fails, while (100, 50)
    // reaches VoiceSetFragment, and the engine decides.
    if (Start < 0 || End < 0 || Start == End) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // Both ends are in frames and are passed without any check against the sound's length.
      if (!engine::VoiceSetFragment(Engine(), slot, static_cast<uint32_t>(Start), static_cast<uint32_t>(End))) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetFragment(int32_t ChannelID, int32_t* Start, int32_t* End) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetFragment(0x%X, 0x%X, 0x%X)", ChannelID, Start, End);
    return GetFragment(frame, ChannelID, Start, End, AsFrames);
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetFragmentMs(int32_t ChannelID, int32_t Start, int32_t End) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetFragmentMs(0x%X, %d, %d)", ChannelID, Start, End);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The same checks run on the millisecond values, before any conversion.
    if (Start < 0 || End < 0 || Start == End) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // The rate is read once and serves both ends.
      const int32_t rateHz = At(slot).sourceRateHz;
      // Frames beyond 32 bits lie past any sound's end, where the range is cut
      // to the length anyway.
      const auto toFrames = [&](int32_t ms) {
        // Start and End are already non-negative. The min only caps counts too large for 32 bits.
        return static_cast<uint32_t>(std::min<int64_t>(MillisecondsToFrames(ms, rateHz), UINT32_MAX));
      };
      if (!engine::VoiceSetFragment(Engine(), slot, toFrames(Start), toFrames(End))) {
        return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      }
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetFragmentMs(int32_t ChannelID, int32_t* Start, int32_t* End) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetFragmentMs(0x%X, 0x%X, 0x%X)", ChannelID, Start, End);
    return GetFragment(frame, ChannelID, Start, End, AsMilliseconds);
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetLength(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetLength(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // A length of zero is reported as a bad sample rather than returned as 0.
      const uint32_t frames = At(slot).soundLengthFrames;
      if (frames == 0) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
      return frame.Result(AsGetterValue(frames));
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetLengthMs(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetLengthMs(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      const engine::VoiceInfo voice = At(slot);
      // The same zero check as GetLength runs before the millisecond conversion.
      if (voice.soundLengthFrames == 0) return frame.Fail(TAVRIK_ERROR_SAMPLE_BAD);
      return frame.Result(AsGetterValue(FramesToMilliseconds(voice.soundLengthFrames, voice.sourceRateHz)));
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetPriority(int32_t ChannelID, int32_t Priority) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetPriority(0x%X, %d)", ChannelID, Priority);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Only a negative priority is refused. There is no upper bound.
    if (Priority < 0) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // The engine call returns nothing that is checked, so this export fails only on the device
      // or handle checks.
      engine::VoiceSetPriority(Engine(), slot, Priority);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetPriority(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetPriority(0x%X)", ChannelID);
    // A negative priority from a play reads as 0: a negative result would
    // look like an error code.
    return OnVoice(frame, ChannelID, [&](int32_t slot) { return frame.Result(std::max(At(slot).priority, 0)); });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetLoop(int32_t ChannelID, int32_t Loop) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetLoop(0x%X, %d)", ChannelID, Loop);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // Only the low bit of Loop counts. For example, 2 turns looping off and 3 turns it on.
      if (!engine::VoiceSetLoop(Engine(), slot, (Loop & 1) != 0)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetLoop(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetLoop(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID,
                   [&](int32_t slot) { return frame.Result(At(slot).loop ? 1 : 0); });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_SetPan(int32_t ChannelID, int32_t Pan) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetPan(0x%X, %d)", ChannelID, Pan);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The pan is held to 0..100 inclusive, checked before the handle like the volume.
    if (Pan < 0 || Pan > 100) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // A voice that is not 2D has no pan and fails with TAVRIK_ERROR_METHOD before the device is
      // asked.
      if (!At(slot).is2D) return frame.Fail(TAVRIK_ERROR_METHOD);
      if (!engine::VoiceSetPan(Engine(), slot, Pan)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      return frame.Done();
    });
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetPan(int32_t ChannelID) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetPan(0x%X)", ChannelID);
    return OnVoice(frame, ChannelID, [&](int32_t slot) {
      // The getter makes the same 2D check as SetPan, so a 3D voice fails with
      // TAVRIK_ERROR_METHOD.
      if (!At(slot).is2D) return frame.Fail(TAVRIK_ERROR_METHOD);
      int32_t pan = 0;
      if (!engine::VoiceGetPan(Engine(), slot, pan)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
      // The device's pan value is returned as read, with no conversion.
      return frame.Result(pan);
    });
  });
}
