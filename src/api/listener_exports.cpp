// The listener exports: position, velocity, orientation and the three global
// factors, the commit of deferred 3D settings and the listener worker. The
// getters answer from the engine's copy of the listener, never from the
// device, so in listener mode 1 they already give the values a setter
// deferred.
#include <optional>

#include "api/call_frame.h"
#include "api/pointer_probe.h"
#include "api/record_lines.h"
#include "api/vector_conversion.h"
#include "engine/listener.h"

using namespace tavrik;
using tavrik::api::CallFrame;
using tavrik::api::Engine;
using tavrik::api::FromEngine;
using tavrik::api::RunExport;
using tavrik::api::ToEngine;
using tavrik::api::VectorLines;

namespace {


// A vector argument that may be absent: one that cannot be read is.
std::optional<engine::Vector3> Optional(const Vector3* v) {
  // An unreadable pointer gives an empty optional, so that member of the change stays unset; the
  // caller's vector is read and converted only when IsReadable passes.
  if (!api::IsReadable(v, sizeof(Vector3))) return std::nullopt;
  return ToEngine(*v);
}

// The accepted range is (0, 10]: 0 and negatives fail, 10.0 passes, 10.01 fails. Not-a-number
// makes every comparison false, so it fails the first test, and positive infinity fails the
// second.
bool ValidFactor(float value) { return value > 0.0f && value <= 10.0f; }

// Each of the three factor setters comes here with its own header format and factor tag. The
// format takes one %f for value. The checks run in this order: range, device, listener, then the
// engine's own refusal, and each check has its own error code.
int32_t SetFactor(const char* header, engine::ListenerFactor factor, float value) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    // The call line is written before any check, so a rejected call still appears in the record.
    frame.Header(header, value);
    // The range comes before the device check; not-a-number is out of it.
    if (!ValidFactor(value)) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // A device without a listener is reported as TAVRIK_ERROR_UNKNOWN.
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    // The engine can still refuse a value that passed the range test, and that refusal is reported
    // as its own code.
    if (!engine::SetListenerFactor(Engine(), factor, value)) return frame.Fail(TAVRIK_ERROR_SET_LISTENER_PARAM);
    return frame.Done();
  });
}

// Unlike the setter, this checks the device before the pointer, so a null pointer with no device
// reports TAVRIK_ERROR_NO_SOUND rather than TAVRIK_ERROR_INVALID_PARAM.
int32_t GetFactor(const char* header, const char* outLine, engine::ListenerFactor factor, float* value) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header(header, value);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!api::IsWritable(value, sizeof(float))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    *value = engine::GetListenerFactor(Engine(), factor);
    // outLine takes one %f. It is written after the store, so it shows the value actually handed
    // back.
    frame.Line(outLine, *value);
    return frame.Done();
  });
}

}  // namespace

// All four vectors are optional. The readable ones are logged before the device check, so a call
// that fails for lack of a device still records its inputs. With all four absent, an empty change
// still reaches SetListenerVectors.
TAVRIK_API int32_t TAVRIK_Listener_SetParameters(const Vector3* Position, const Vector3* Front, const Vector3* Top,
                                                 const Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_SetParameters(0x%X, 0x%X, 0x%X, 0x%X)", Position, Front, Top, Velocity);
    // This starts with every member empty and is filled only for vectors that could be read.
    engine::ListenerVectors change;
    change.position = Optional(Position);
    change.front = Optional(Front);
    change.top = Optional(Top);
    change.velocity = Optional(Velocity);
    // *Position is dereferenced only when change.position is set, which means IsReadable passed.
    // The suffixes pad the names so the "=" falls in one column: "Position->x" plus one space and
    // "Front->x" plus four spaces both make 12 characters.
    if (change.position) VectorLines(frame, "\t\t[in]Position->", " = %f", *Position);
    if (change.front) VectorLines(frame, "\t\t[in]Front->", "    = %f", *Front);
    if (change.top) VectorLines(frame, "\t\t[in]Top->", "      = %f", *Top);
    if (change.velocity) VectorLines(frame, "\t\t[in]Velocity->", " = %f", *Velocity);
    // The device check comes after the inputs are logged, in the same order as the other setters.
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    if (!engine::SetListenerVectors(Engine(), change)) return frame.Fail(TAVRIK_ERROR_SET_LISTENER_PARAM);
    return frame.Done();
  });
}

TAVRIK_API int32_t TAVRIK_Listener_GetParameters(Vector3* Position, Vector3* Front, Vector3* Top, Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_GetParameters(0x%X, 0x%X, 0x%X, 0x%X)", Position, Front, Top, Velocity);
    // Outputs that cannot be written are skipped; with none usable the call
    // still succeeds.
    auto usable = [](Vector3* v) { return api::IsWritable(v, sizeof(Vector3)) ? v : nullptr; };
    // An unusable output becomes nullptr here. Every later write and log line tests these
    // reassigned parameters, so that output is skipped throughout.
    Position = usable(Position);
    Front = usable(Front);
    Top = usable(Top);
    Velocity = usable(Velocity);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    // A single snapshot feeds all four outputs, so they come from one read of the listener.
    const engine::ListenerPose listener = engine::GetListenerPose(Engine());
    // Every write is done before any line is logged, so the lines show the converted values the
    // caller received.
    if (Position) *Position = FromEngine(listener.position);
    if (Front) *Front = FromEngine(listener.front);
    if (Top) *Top = FromEngine(listener.top);
    if (Velocity) *Velocity = FromEngine(listener.velocity);
    if (Position) VectorLines(frame, "\t\t[out]Position->", " = %f", *Position);
    if (Front) VectorLines(frame, "\t\t[out]Front->", "    = %f", *Front);
    if (Top) VectorLines(frame, "\t\t[out]Top->", "      = %f", *Top);
    if (Velocity) VectorLines(frame, "\t\t[out]Velocity->", " = %f", *Velocity);
    return frame.Done();
  });
}

// Unlike SetParameters, an unreadable vector here is an error. It is checked before the device, so
// it is reported even when no device exists.
TAVRIK_API int32_t TAVRIK_Listener_SetVelocity(const Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_SetVelocity(0x%X)", Velocity);
    if (!api::IsReadable(Velocity, sizeof(Vector3))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    VectorLines(frame, "\t\t[in]Velocity->", " = %f", *Velocity);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    // The engine's refusal is mapped to TAVRIK_ERROR_SET_LISTENER_PARAM, as in the factor setters.
    if (!engine::SetListenerVelocity(Engine(), ToEngine(*Velocity))) {
      return frame.Fail(TAVRIK_ERROR_SET_LISTENER_PARAM);
    }
    return frame.Done();
  });
}

// The pointer is checked before the device here, which is the opposite order from GetFactor.
TAVRIK_API int32_t TAVRIK_Listener_GetVelocity(Vector3* Velocity) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_GetVelocity(0x%X)", Velocity);
    if (!api::IsWritable(Velocity, sizeof(Vector3))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    *Velocity = FromEngine(engine::GetListenerPose(Engine()).velocity);
    VectorLines(frame, "\t\t[out]Velocity->", " = %f", *Velocity);
    return frame.Done();
  });
}

// This follows the same steps and error order as TAVRIK_Listener_SetVelocity, with the position as
// the only vector.
TAVRIK_API int32_t TAVRIK_Listener_SetPosition(const Vector3* Position) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_SetPosition(0x%X)", Position);
    if (!api::IsReadable(Position, sizeof(Vector3))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    VectorLines(frame, "\t\t[in]Position->", " = %f", *Position);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    if (!engine::SetListenerPosition(Engine(), ToEngine(*Position))) {
      return frame.Fail(TAVRIK_ERROR_SET_LISTENER_PARAM);
    }
    return frame.Done();
  });
}

// This has the same order as TAVRIK_Listener_GetVelocity: pointer, device, listener, then one read
// of the engine's copy.
TAVRIK_API int32_t TAVRIK_Listener_GetPosition(Vector3* Position) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_GetPosition(0x%X)", Position);
    if (!api::IsWritable(Position, sizeof(Vector3))) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (!engine::HasListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    *Position = FromEngine(engine::GetListenerPose(Engine()).position);
    VectorLines(frame, "\t\t[out]Position->", " = %f", *Position);
    return frame.Done();
  });
}

// The three factor setters differ only in header and factor tag, so all of them share the (0, 10]
// range.
TAVRIK_API int32_t TAVRIK_Listener_SetDistanceFactor(float DistanceFactor) {
  return SetFactor("TAVRIK_Listener_SetDistanceFactor(%f)", engine::ListenerFactor::Distance, DistanceFactor);
}

// The out line's format takes the value written, not the pointer.
TAVRIK_API int32_t TAVRIK_Listener_GetDistanceFactor(float* DistanceFactor) {
  return GetFactor("TAVRIK_Listener_GetDistanceFactor(0x%X)", "\t\t[out]*DistanceFactor = %f",
                   engine::ListenerFactor::Distance, DistanceFactor);
}

TAVRIK_API int32_t TAVRIK_Listener_SetRolloffFactor(float RolloffFactor) {
  return SetFactor("TAVRIK_Listener_SetRolloffFactor(%f)", engine::ListenerFactor::Rolloff, RolloffFactor);
}

TAVRIK_API int32_t TAVRIK_Listener_GetRolloffFactor(float* RolloffFactor) {
  return GetFactor("TAVRIK_Listener_GetRolloffFactor(0x%X)", "\t\t[out]*RolloffFactor = %f",
                   engine::ListenerFactor::Rolloff, RolloffFactor);
}

TAVRIK_API int32_t TAVRIK_Listener_SetDopplerFactor(float DopplerFactor) {
  return SetFactor("TAVRIK_Listener_SetDopplerFactor(%f)", engine::ListenerFactor::Doppler, DopplerFactor);
}

TAVRIK_API int32_t TAVRIK_Listener_GetDopplerFactor(float* DopplerFactor) {
  return GetFactor("TAVRIK_Listener_GetDopplerFactor(0x%X)", "\t\t[out]*DopplerFactor = %f",
                   engine::ListenerFactor::Doppler, DopplerFactor);
}

TAVRIK_API int32_t TAVRIK_Listener_Update(void) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_Update()");
    // No separate listener check is made here. CommitListener's false result stands for that case.
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    // Without a listener there is nothing to commit: that fails too.
    if (!engine::CommitListener(Engine())) return frame.Fail(TAVRIK_ERROR_UNKNOWN);
    return frame.Done();
  });
}

// Worker and Param are logged as hex, and Interval as signed, so a negative interval shows as
// negative in the record.
TAVRIK_API int32_t TAVRIK_Listener_SetWorker(TAVRIK_ListenerWorker Worker, int32_t Param, int32_t Interval) {
  return RunExport(api::kLocked, [&](CallFrame& frame) {
    frame.Header("TAVRIK_Listener_SetWorker(0x%X, 0x%X, %d)", Worker, Param, Interval);
    // A device is required even to clear the worker.
    if (!frame.HasDevice()) return frame.Fail(TAVRIK_ERROR_NO_SOUND);
    if (Worker == nullptr) {
      // A null worker clears it whatever Param and Interval are, passing zero for both.
      engine::SetListenerWorker(Engine(), nullptr, 0, 0);
      return frame.Done();
    }
    // A negative interval would read as some 49 days: a worker never called,
    // with success reported. Refused like 0.
    if (!api::IsCallable(Worker) || Interval <= 0) return frame.Fail(TAVRIK_ERROR_INVALID_PARAM);
    // The time of the last call stays: the next call comes an interval after
    // the previous one, or after TAVRIK_Init.
    engine::SetListenerWorker(Engine(), Worker, Param, static_cast<uint32_t>(Interval));
    // Reaching this line means Worker passed IsCallable and Interval is at least 1.
    return frame.Done();
  });
}
