// The engine control exports: start and stop, the device and the global
// settings, and the reports on the engine and its voices. Each converts its
// arguments, checks them in order and hands the work to src/engine under the
// frame's engine lock.
#include <array>

#include "api/call_frame.h"
#include "api/init_params.h"
#include "api/lifecycle.h"
#include "api/pointer_probe.h"
#include "engine/channel_table.h"
#include "engine/device_catalog.h"
#include "engine/engine_control.h"
#include "engine/engine_lifecycle.h"
#include "engine/environment.h"
#include "engine/volume_curve.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::RunExport;

namespace {

// Maps the engine's start outcome to the export's return value. Success gives 1, which TAVRIK_Init
// treats as done because only negative codes fail. An outcome outside the listed cases gives
// TAVRIK_ERROR_UNKNOWN.
int32_t StartFailureCode(engine::StartFailure failure) {
  switch (failure) {
    case engine::StartFailure::None: return 1;
    case engine::StartFailure::Memory: return TAVRIK_ERROR_MEMORY;
    case engine::StartFailure::CreateDevice: return TAVRIK_ERROR_CREATE_DIRECT_SOUND;
    case engine::StartFailure::SetListener: return TAVRIK_ERROR_SET_LISTENER_PARAM;
    case engine::StartFailure::CreateThread: return TAVRIK_ERROR_CREATE_THREAD;
  }
  return TAVRIK_ERROR_UNKNOWN;
}

// A rebuild that left the engine without a device, or a voice without its
// buffer (freed by the next pass), is a failure the caller must hear of.
int32_t RebuildResult(CallFrame& frame, bool rebuilt) {
  if (rebuilt) return frame.Done();
  // Tells the two failures apart by asking whether a device is still present afterwards. If one
  // is, the result is TAVRIK_ERROR_CREATE_CHANNEL; if none is, it is
  // TAVRIK_ERROR_CREATE_DIRECT_SOUND.
  return frame.Fail(engine::HasOutputDevice(Engine()) ? TAVRIK_ERROR_CREATE_CHANNEL : TAVRIK_ERROR_CREATE_DIRECT_SOUND);
}

// Public speaker modes 0..6 and the device configurations they stand for.
constexpr std::array<uint32_t, 7> kSpeakerConfigOfMode = {0, 1, 2, 4, 3, 5, 0};

// Reads only the low byte of the configuration and maps it back through the inverse of
// kSpeakerConfigOfMode. For example, 0x104 reads as 4 and gives mode 3. Modes 0 and 6 both set
// configuration 0, so both read back as mode 1.
int32_t SpeakerModeOfConfig(uint32_t config) {
  switch (config & 0xFF) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    case 5: return 5;
    default: return 1;  // headphones, and every configuration without a mode of its own
  }
}

}  // namespace

// The volume curve is built and the record normalised before the device check, because the device
// count feeds the normalisation. The header and settings lines are written only after
// PrepareStart, so a call without a device writes no settings lines.
TAVRIK_API int32_t TAVRIK_Init(const InitParams* Params) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    engine::BuildVolumeCurve();
    const InitParams p = api::NormaliseInitParams(Params, static_cast<int32_t>(frame.DeviceCount()));
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const engine::EngineSettings settings = api::ToEngineSettings(p);
    engine::PrepareStart(Engine(), settings);

    frame.Header("TAVRIK_Init(0x%X)", Params);
    frame.Line("\t\t[out]Window                   = 0x%X", p.Window);
    frame.Line("\t\t[out]Device                   = %d", p.Device);
    frame.Line("\t\t[out]SampleRate               = %d", p.SampleRate);
    frame.Line("\t\t[out]BitPerSample             = %d", p.BitPerSample);
    frame.Line("\t\t[out]Channels                 = %d", p.Channels);
    frame.Line("\t\t[out]UseAlg                   = %d", p.UseAlg);
    frame.Line("\t\t[out]BufferSize               = %d", p.BufferSize);
    frame.Line("\t\t[out]ListenerMode             = %d", p.ListenerMode);
    frame.Line("\t\t[out]DistanceFactor           = %f", p.DistanceFactor);
    frame.Line("\t\t[out]RolloffFactor            = %f", p.RolloffFactor);
    frame.Line("\t\t[out]DopplerFactor            = %f", p.DopplerFactor);
    frame.Line("\t\t[out]UseHW2D                  = %d", p.UseHW2D);
    frame.Line("\t\t[out]UseHW3D                  = %d", p.UseHW3D);

    // StartFailure::None maps to 1, which is not negative. Only the listed failures and
    // TAVRIK_ERROR_UNKNOWN make the call fail.
    const int32_t code = StartFailureCode(engine::StartEngine(Engine(), settings));
    return code < 0 ? frame.Fail(code) : frame.Done();
  });
}

// Runs unlocked and takes the engine lock itself after writing the header. It then closes the
// engine with kCloseSettleMilliseconds before tearing the library down. The frame's result is
// discarded because this export returns nothing.
TAVRIK_API void TAVRIK_Free(void) {
  (void)RunExport(api::kUnlocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Free()");
    frame.TakeLock();
    engine::CloseEngine(Engine(), engine::kCloseSettleMilliseconds);
    // The sample store, the device list and the log go; the next call of any
    // export starts the one-time initialisation again.
    api::LibraryTeardown();
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Pause(int32_t Pause) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Pause(%d)", Pause);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Passes an empty selection where the group exports pass {ChannelGroupID, nullopt}. Pause is
    // passed through without a range check.
    engine::PauseVoices(Engine(), {}, Pause);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Stop(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Stop()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    engine::StopVoices(Engine(), {});
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_SetDevice(int32_t Device) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetDevice(%d)", Device);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The index is checked against the frame's snapshot, and SelectDevice receives that same
    // snapshot, so the check and the selection see the same list.
    if (Device < 0 || Device >= static_cast<int32_t>(frame.DeviceCount())) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    return RebuildResult(frame, engine::SelectDevice(Engine(), frame.Devices(), Device));
  });
}

TAVRIK_API int32_t TAVRIK_GetDevice(void) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetDevice()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    return frame.Result(engine::DeviceIndex(Engine()));
  });
}

TAVRIK_API int32_t TAVRIK_SetHardwareAcceleration(int32_t UseHW2D, int32_t UseHW3D) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetHardwareAcceleration(%d, %d)", UseHW2D, UseHW3D);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Both values go to the engine as given. Unlike TAVRIK_Init, nothing here folds them to 0 or
    // 1.
    return RebuildResult(frame, engine::SetHardware(Engine(), {UseHW2D, UseHW3D}));
  });
}

TAVRIK_API int32_t TAVRIK_GetHardwareAcceleration(int32_t* UseHW2D, int32_t* UseHW3D) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetHardwareAcceleration(0x%X, 0x%X)", UseHW2D, UseHW3D);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const bool write2D = api::IsWritable(UseHW2D, sizeof(int32_t));
    const bool write3D = api::IsWritable(UseHW3D, sizeof(int32_t));
    // Either pointer may be unwritable. The call fails only when both are; otherwise it fills and
    // logs just the writable ones.
    if (!write2D && !write3D) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    const engine::HardwareChoice hardware = engine::Hardware(Engine());
    if (write2D) *UseHW2D = hardware.use2D;
    if (write3D) *UseHW3D = hardware.use3D;
    if (write2D) frame.Line("UseHW2D = %d", *UseHW2D);
    if (write3D) frame.Line("UseHW3D = %d", *UseHW3D);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_SetSpeakerMode(int32_t Mode) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetSpeakerMode(%d)", Mode);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Modes 0 to 6 index kSpeakerConfigOfMode directly, so the range check guards the array read.
    // A refusal from the engine gives TAVRIK_ERROR_UNKNOWN.
    if (Mode < 0 || Mode > 6) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!engine::SetSpeakerConfig(Engine(), kSpeakerConfigOfMode[static_cast<size_t>(Mode)])) {
      return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    }
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_GetSpeakerMode(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetSpeakerMode()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    uint32_t config = 0;
    if (!engine::GetSpeakerConfig(Engine(), config)) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    // config starts at 0 and is mapped only after GetSpeakerConfig reports success.
    return frame.Result(SpeakerModeOfConfig(config));
  });
}

TAVRIK_API int32_t TAVRIK_Set3DAlgorithm(int32_t Algorithm) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Set3DAlgorithm(%d)", Algorithm);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The range check comes before the availability check. So 4 gives TAVRIK_ERROR_INVALID_PARAM,
    // while an in-range algorithm the engine lacks gives TAVRIK_ERROR_ALGORITHM.
    if (Algorithm < 0 || Algorithm > 3) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!engine::AlgorithmAvailable(Engine(), Algorithm)) return frame.Fail(TAVRIK_ERROR_ALGORITHM);
    engine::SetAlgorithm(Engine(), Algorithm);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Get3DAlgorithm(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Get3DAlgorithm()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    return frame.Result(engine::Algorithm(Engine()));
  });
}

// Accepts 1 to 5000 ms and rejects everything else, whereas TAVRIK_Init clamps the same field. A
// value of 6000 fails here but becomes 5000 at start.
TAVRIK_API int32_t TAVRIK_SetBufferSize(int32_t Ms) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_SetBufferSize(%d)", Ms);
    // The range is checked before the device check's result.
    if (Ms <= 0 || Ms > 5000) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    engine::SetBufferSizeMilliseconds(Engine(), Ms);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_GetBufferSize(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetBufferSize()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    return frame.Result(engine::BufferSizeMilliseconds(Engine()));
  });
}

TAVRIK_API int32_t TAVRIK_GetEAXVersion(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetEAXVersion()");
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Returns the level itself. The listener EAX exports treat a level of 0 as no EAX.
    return frame.Result(engine::EaxLevel(Engine()));
  });
}

TAVRIK_API int32_t TAVRIK_GetChannelsInfo(ChannelsInfo* Info) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_GetChannelsInfo(0x%X)", Info);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!api::IsWritable(Info, sizeof(ChannelsInfo))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    // The counts go into ChannelsInfo by position, so the brace list must follow its field order:
    // Play, Pause, Prepare, then the three 3D counts.
    const engine::VoiceCounts counts = engine::CountVoices(Engine());
    *Info = ChannelsInfo{counts.playing2D, counts.paused2D, counts.prepared2D,
                         counts.playing3D, counts.paused3D, counts.prepared3D};
    frame.Line("\t\t[out]Info->Play        = %d", Info->Play);
    frame.Line("\t\t[out]Info->Pause       = %d", Info->Pause);
    frame.Line("\t\t[out]Info->Prepare     = %d", Info->Prepare);
    frame.Line("\t\t[out]Info->Play3D      = %d", Info->Play3D);
    frame.Line("\t\t[out]Info->Pause3D     = %d", Info->Pause3D);
    frame.Line("\t\t[out]Info->Prepare3D   = %d", Info->Prepare3D);
    return frame.Done();
  });
}
