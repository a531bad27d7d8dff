// The 3D parameters of a voice: position, velocity, distance range and sound
// cone, through the voice's stored 3D record. Each setting goes to the device
// with the listener's apply flag, so in listener mode 1 it is heard at the
// next TAVRIK_Listener_Update while the getters already answer with it.
#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/record_lines.h"
#include "api/vector_conversion.h"
#include "engine/channel_table.h"
#include "engine/voice_control.h"
#include "engine/volume_curve.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::FromEngine;
using tavrik::api::RunExport;
using tavrik::api::ToEngine;
using tavrik::api::VectorLines;

namespace {


// A negative ChannelID is looked up by its bit pattern, since the cast to uint32_t turns -1 into
// 0xFFFFFFFF. Any negative slot means no voice answers to the handle.
int32_t FindSlot(int32_t channelId) { return engine::FindChannel(Engine(), static_cast<uint32_t>(channelId)); }
// Only the position and velocity exports consult this flag, so they can refuse a 2D voice with
// TAVRIK_ERROR_METHOD. The distance and cone exports leave such a voice to Set3D or to the record
// read.
bool Is3DVoice(int32_t slot) { return engine::VoiceInfoAt(Engine(), slot).is3D; }
// Each caller fills only the fields it means to set in a fresh Voice3DChange. Every caller reports
// a false return as TAVRIK_ERROR_SET_CHANNEL_PARAM.
bool Set3D(int32_t slot, const engine::Voice3DChange& change) { return engine::VoiceSet3D(Engine(), slot, change); }

// Position and velocity share their steps; only the vector differs.
enum class Motion { Position, Velocity };

// The input vector is logged before any check, so the log shows what was passed even when the call
// fails. The checks then run in a fixed order: device, pointer, handle, 3D. With no device, an
// unreadable pointer is therefore reported as TAVRIK_ERROR_NO_SOUND.
int32_t SetMotion(CallFrame& frame, Motion motion, int32_t channelId, const Vector3* vector) {
  // The probe runs once. Its answer guards both the logging dereference and the
  // TAVRIK_ERROR_INVALID_PARAM check below, so *vector is never read before IsReadable has passed.
  const bool present = api::IsReadable(vector, sizeof(Vector3));
  if (present) {
    // The motion only picks the label. The same " = %f" format is used for each component.
    VectorLines(frame, motion == Motion::Position ? "\t\t[in]Position->" : "\t\t[in]Velocity->", " = %f", *vector);
  }
  if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
  if (!present) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
  const int32_t slot = FindSlot(channelId);
  if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
  // A 2D voice is turned away here with TAVRIK_ERROR_METHOD, so Set3D is never called for it and
  // TAVRIK_ERROR_SET_CHANNEL_PARAM stays for device refusals.
  if (!Is3DVoice(slot)) return frame.Fail(TAVRIK_ERROR_METHOD);
  // The conditional below picks which member of the fresh change gets the converted vector. The
  // other member keeps its default, so Set3D receives only the one motion.
  engine::Voice3DChange change;
  (motion == Motion::Position ? change.position : change.velocity) = ToEngine(*vector);
  // The device gets the change with the listener's apply flag, so in listener mode 1 the getter
  // can already read the new value before it is heard.
  if (!Set3D(slot, change)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
  return frame.Done();
}

// readFailure lets each export choose the code for an unreadable record: Get3DPosition passes
// TAVRIK_ERROR_SET_CHANNEL_PARAM, GetVelocity passes TAVRIK_ERROR_GET_CHANNEL_PARAM. Unlike
// SetMotion, nothing is logged before the checks, and the device check comes ahead of the pointer.
int32_t GetMotion(CallFrame& frame, Motion motion, int32_t channelId, Vector3* vector, int32_t readFailure) {
  if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
  // The output is probed before any work, so an unwritable pointer fails without touching the
  // voice.
  if (!api::IsWritable(vector, sizeof(Vector3))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
  const int32_t slot = FindSlot(channelId);
  if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
  if (!Is3DVoice(slot)) return frame.Fail(TAVRIK_ERROR_METHOD);
  engine::Voice3DSettings record;
  // On success the record holds both vectors. Only the one that was asked for is converted back
  // and written below.
  if (!engine::VoiceGet3DSettings(Engine(), slot, record)) return frame.Fail(readFailure);
  // Each branch writes the output first and then logs the value that was written, so the log line
  // matches what the caller receives.
  if (motion == Motion::Position) {
    *vector = FromEngine(record.position);
    VectorLines(frame, "\t\t[out]Position->", " = %f", *vector);
  } else {
    *vector = FromEngine(record.velocity);
    VectorLines(frame, "\t\t[out]Velocity->", " = %f", *vector);
  }
  return frame.Done();
}

}  // namespace

// The position pair uses kLockedNoTabs, so its error line has no leading tabs. The velocity pair
// uses kLocked.
TAVRIK_API int32_t TAVRIK_Channel_Set3DPosition(int32_t ChannelID, const Vector3* Position) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Set3DPosition(0x%X, 0x%X)", ChannelID, Position);
    return SetMotion(frame, Motion::Position, ChannelID, Position);
  });
}

TAVRIK_API int32_t TAVRIK_Channel_Get3DPosition(int32_t ChannelID, Vector3* Position) {
  return RunExport(api::kLockedNoTabs, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_Get3DPosition(0x%X, 0x%X)", ChannelID, Position);
    // A record that cannot be read is reported with the setting's code.
    return GetMotion(frame, Motion::Position, ChannelID, Position, TAVRIK_ERROR_SET_CHANNEL_PARAM);
  });
}

// The frame and its checks match Set3DPosition except for the rules, which give this export's
// error line leading tabs.
TAVRIK_API int32_t TAVRIK_Channel_SetVelocity(int32_t ChannelID, const Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetVelocity(0x%X, 0x%X)", ChannelID, Velocity);
    return SetMotion(frame, Motion::Velocity, ChannelID, Velocity);
  });
}

TAVRIK_API int32_t TAVRIK_Channel_GetVelocity(int32_t ChannelID, Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetVelocity(0x%X, 0x%X)", ChannelID, Velocity);
    return GetMotion(frame, Motion::Velocity, ChannelID, Velocity, TAVRIK_ERROR_GET_CHANNEL_PARAM);
  });
}

// The two floats are checked neither for sign nor against each other. Any pair goes to Set3D, and
// the device's answer decides.
TAVRIK_API int32_t TAVRIK_Channel_SetMinMaxDistance(int32_t ChannelID, float MinDist, float MaxDist) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetMinMaxDistance(0x%X, %f, %f)", ChannelID, MinDist, MaxDist);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t slot = FindSlot(ChannelID);
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // A distance of 0.0 keeps the one in force; a 2D voice has no 3D record
    // to set and fails here.
    engine::Voice3DChange change;
    change.minDistance = MinDist;
    change.maxDistance = MaxDist;
    if (!Set3D(slot, change)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
    return frame.Done();
  });
}

// An output that cannot be written is set to null here, before any other check, so the later steps
// only test for null. For example, a valid MinDist with a null MaxDist writes and logs only
// *MinDist.
TAVRIK_API int32_t TAVRIK_Channel_GetMinMaxDistance(int32_t ChannelID, float* MinDist, float* MaxDist) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetMinMaxDistance(0x%X, %d, %d)", ChannelID, MinDist, MaxDist);
    if (!api::IsWritable(MinDist, sizeof(float))) MinDist = nullptr;
    if (!api::IsWritable(MaxDist, sizeof(float))) MaxDist = nullptr;
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // The call fails only when neither output can be written. The device check above still comes
    // first, so no device gives TAVRIK_ERROR_NO_SOUND.
    if (MinDist == nullptr && MaxDist == nullptr) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    const int32_t slot = FindSlot(ChannelID);
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // Straight from the stored record: a 2D voice's is all zeros.
    const engine::VoiceInfo record = engine::VoiceInfoAt(Engine(), slot);
    if (MinDist) {
      *MinDist = record.minDistance;
      frame.Line("\t\t*MinDist = %f", *MinDist);
    }
    if (MaxDist) {
      *MaxDist = record.maxDistance;
      frame.Line("\t\t*MaxDist = %f", *MaxDist);
    }
    return frame.Done();
  });
}

// Every range check runs before the handle lookup, so a bad value is reported as
// TAVRIK_ERROR_INVALID_PARAM even for a handle that names nothing. A missing orientation is
// reported in the same check.
TAVRIK_API int32_t TAVRIK_Channel_SetConeParameters(int32_t ChannelID, const Vector3* Orientation,
                                                    int32_t InsideConeAngle, int32_t OutsideConeAngle,
                                                    int32_t OutsideVolume) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_SetConeParameters(%X, %X, %d, %d, %d)", ChannelID, Orientation, InsideConeAngle,
                 OutsideConeAngle, OutsideVolume);
    const bool present = api::IsReadable(Orientation, sizeof(Vector3));
    // The orientation is logged only after the probe has passed, and before the device check.
    if (present) VectorLines(frame, "\t\t[in]Orientation->", " = %f", *Orientation);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Both angles are taken as whole degrees within 0..360 inclusive. For example, 360 passes,
    // while 361 and -1 fail.
    auto validAngle = [](int32_t degrees) { return degrees >= 0 && degrees <= 360; };
    if (OutsideVolume < 0 || OutsideVolume > 100 || !validAngle(InsideConeAngle) || !validAngle(OutsideConeAngle) ||
        !present) {
      return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    }
    const int32_t slot = FindSlot(ChannelID);
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    // Every cone value is set as given, an angle of 0 and a full outside
    // volume included.
    engine::Voice3DChange change;
    // The orientation is dereferenced here only because the condition above already failed the
    // call when present was false.
    change.orientation = ToEngine(*Orientation);
    // The casts keep each value, since both angles were held to 0..360 above.
    change.insideConeAngle = static_cast<uint32_t>(InsideConeAngle);
    change.outsideConeAngle = static_cast<uint32_t>(OutsideConeAngle);
    // The 0..100 outside volume goes through the same VolumeToDevice step as a channel volume,
    // giving the device's hundredths of a decibel.
    change.outsideVolumeHundredthsDb = engine::VolumeToDevice(OutsideVolume);
    if (!Set3D(slot, change)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
    return frame.Done();
  });
}

// No 3D check runs here, so whether a 2D voice fails depends only on VoiceGet3DSettings.
TAVRIK_API int32_t TAVRIK_Channel_GetConeParameters(int32_t ChannelID, Vector3* Orientation,
                                                    int32_t* InsideConeAngle, int32_t* OutsideConeAngle,
                                                    int32_t* OutsideVolume) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Channel_GetConeParameters(0x%X, 0x%X, 0x%X, 0x%X, 0x%X)", ChannelID, Orientation,
                 InsideConeAngle, OutsideConeAngle, OutsideVolume);
    // Outputs that cannot be written are skipped; with none usable the call
    // still succeeds.
    if (!api::IsWritable(Orientation, sizeof(Vector3))) Orientation = nullptr;
    if (!api::IsWritable(InsideConeAngle, sizeof(int32_t))) InsideConeAngle = nullptr;
    if (!api::IsWritable(OutsideConeAngle, sizeof(int32_t))) OutsideConeAngle = nullptr;
    if (!api::IsWritable(OutsideVolume, sizeof(int32_t))) OutsideVolume = nullptr;
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    const int32_t slot = FindSlot(ChannelID);
    if (slot < 0) return frame.Fail(TAVRIK_ERROR_CHANNEL_NOT_FOUND);
    engine::Voice3DSettings record;
    // A record that cannot be read is reported with the setting's code.
    if (!engine::VoiceGet3DSettings(Engine(), slot, record)) return frame.Fail(TAVRIK_ERROR_SET_CHANNEL_PARAM);
    // Each output that survived the probes is filled and logged on its own. The values all come
    // from the one record read above.
    if (Orientation) {
      *Orientation = FromEngine(record.orientation);
      VectorLines(frame, "\t\t[out]Orientation->", "    = %f", *Orientation);
    }
    if (InsideConeAngle) {
      *InsideConeAngle = static_cast<int32_t>(record.insideConeAngle);
      frame.Line("\t\t[out]*InsideConeAngle  = %d", *InsideConeAngle);
    }
    if (OutsideConeAngle) {
      *OutsideConeAngle = static_cast<int32_t>(record.outsideConeAngle);
      frame.Line("\t\t[out]*OutsideConeAngle = %d", *OutsideConeAngle);
    }
    // The device value is mapped back with DeviceToVolume, the counterpart of the setter's
    // VolumeToDevice.
    if (OutsideVolume) {
      *OutsideVolume = engine::DeviceToVolume(record.outsideVolumeHundredthsDb);
      frame.Line("\t\t[out]*OutsideVolume    = %d", *OutsideVolume);
    }
    return frame.Done();
  });
}
