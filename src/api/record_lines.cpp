/*
 * Log lines for vectors and for EAX and ZoomFX records are written through CallFrame::Line. EAX
 * records are described by per-version tables of Field entries, each holding a padded label, a
 * byte offset and a kind. FieldLines walks one table in order, copies each field's four-byte value
 * out of the record and formats it by kind. EaxListenerLines and EaxChannelLines pick the table
 * from the version. VectorLines and ZoomFxLines instead build each format string from the prefix,
 * label and suffix they are given.
 */
#include "api/record_lines.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <string>

namespace tavrik::api {
namespace {

// Kind decides both the type the bytes are copied into and the conversion used: %d for Int, %f for
// Float.
enum class Kind { Int, Float };

// A field of an EAX record: its label padded so that the "=" signs of the
// version's lines fall in one column, and where it lies in the record.
struct Field {
  // The label is printed right before "=", so its length sets that line's column. Each table pads
  // to its longest name plus one space: for example, "EnvironmentDiffusion" has 20 characters, so
  // every kListener3 label has 21.
  const char* label;
  // This is the offset from the record's first byte. For a vector member it adds offsetof(Vector3,
  // x), y or z, so one Vector3 becomes three float lines.
  size_t offsetBytes;
  Kind kind;
};

// Table order is output order. Offsets are taken in this version's own struct and applied from the
// start of whatever record is passed in, so that record must have this version's layout.
constexpr Field kListener1[] = {
    {"Environment       ", offsetof(EaxListenerProperties1, Environment), Kind::Int},
    {"Volume            ", offsetof(EaxListenerProperties1, Volume), Kind::Float},
    {"DecayTime_sec     ", offsetof(EaxListenerProperties1, DecayTime_sec), Kind::Float},
    {"Damping           ", offsetof(EaxListenerProperties1, Damping), Kind::Float},
};
// There are 14 fields for version 2, whose order differs from version 3's; the lines follow this
// order, not version 3's.
constexpr Field kListener2[] = {
    {"Room              ", offsetof(EaxListenerProperties2, Room), Kind::Int},
    {"RoomHF            ", offsetof(EaxListenerProperties2, RoomHF), Kind::Int},
    {"RoomRolloffFactor ", offsetof(EaxListenerProperties2, RoomRolloffFactor), Kind::Float},
    {"DecayTime         ", offsetof(EaxListenerProperties2, DecayTime), Kind::Float},
    {"DecayHFRatio      ", offsetof(EaxListenerProperties2, DecayHFRatio), Kind::Float},
    {"Reflections       ", offsetof(EaxListenerProperties2, Reflections), Kind::Int},
    {"ReflectionsDelay  ", offsetof(EaxListenerProperties2, ReflectionsDelay), Kind::Float},
    {"Reverb            ", offsetof(EaxListenerProperties2, Reverb), Kind::Int},
    {"ReverbDelay       ", offsetof(EaxListenerProperties2, ReverbDelay), Kind::Float},
    {"Environment       ", offsetof(EaxListenerProperties2, Environment), Kind::Int},
    {"EnvSize           ", offsetof(EaxListenerProperties2, EnvSize), Kind::Float},
    {"EnvDiffusion      ", offsetof(EaxListenerProperties2, EnvDiffusion), Kind::Float},
    {"AirAbsorptionHF   ", offsetof(EaxListenerProperties2, AirAbsorptionHF), Kind::Float},
    {"Flags             ", offsetof(EaxListenerProperties2, Flags), Kind::Int},
};
// ReflectionsPan and ReverbPan are split into [x], [y] and [z] entries with Float kind, so each
// component gets its own line.
constexpr Field kListener3[] = {
    {"Environment          ", offsetof(EaxListenerProperties3, Environment), Kind::Int},
    {"EnvironmentSize      ", offsetof(EaxListenerProperties3, EnvironmentSize), Kind::Float},
    {"EnvironmentDiffusion ", offsetof(EaxListenerProperties3, EnvironmentDiffusion), Kind::Float},
    {"Room                 ", offsetof(EaxListenerProperties3, Room), Kind::Int},
    {"RoomHF               ", offsetof(EaxListenerProperties3, RoomHF), Kind::Int},
    {"RoomLF               ", offsetof(EaxListenerProperties3, RoomLF), Kind::Int},
    {"DecayTime            ", offsetof(EaxListenerProperties3, DecayTime), Kind::Float},
    {"DecayHFRatio         ", offsetof(EaxListenerProperties3, DecayHFRatio), Kind::Float},
    {"DecayLFRatio         ", offsetof(EaxListenerProperties3, DecayLFRatio), Kind::Float},
    {"Reflections          ", offsetof(EaxListenerProperties3, Reflections), Kind::Int},
    {"ReflectionsDelay     ", offsetof(EaxListenerProperties3, ReflectionsDelay), Kind::Float},
    {"ReflectionsPan[x]    ", offsetof(EaxListenerProperties3, ReflectionsPan) + offsetof(Vector3, x), Kind::Float},
    {"ReflectionsPan[y]    ", offsetof(EaxListenerProperties3, ReflectionsPan) + offsetof(Vector3, y), Kind::Float},
    {"ReflectionsPan[z]    ", offsetof(EaxListenerProperties3, ReflectionsPan) + offsetof(Vector3, z), Kind::Float},
    {"Reverb               ", offsetof(EaxListenerProperties3, Reverb), Kind::Int},
    {"ReverbDelay          ", offsetof(EaxListenerProperties3, ReverbDelay), Kind::Float},
    {"ReverbPan[x]         ", offsetof(EaxListenerProperties3, ReverbPan) + offsetof(Vector3, x), Kind::Float},
    {"ReverbPan[y]         ", offsetof(EaxListenerProperties3, ReverbPan) + offsetof(Vector3, y), Kind::Float},
    {"ReverbPan[z]         ", offsetof(EaxListenerProperties3, ReverbPan) + offsetof(Vector3, z), Kind::Float},
    {"EchoTime             ", offsetof(EaxListenerProperties3, EchoTime), Kind::Float},
    {"EchoDepth            ", offsetof(EaxListenerProperties3, EchoDepth), Kind::Float},
    {"ModulationTime       ", offsetof(EaxListenerProperties3, ModulationTime), Kind::Float},
    {"ModulationDepth      ", offsetof(EaxListenerProperties3, ModulationDepth), Kind::Float},
    {"AirAbsorptionHF      ", offsetof(EaxListenerProperties3, AirAbsorptionHF), Kind::Float},
    {"HFReference          ", offsetof(EaxListenerProperties3, HFReference), Kind::Float},
    {"LFReference          ", offsetof(EaxListenerProperties3, LFReference), Kind::Float},
    {"RoomRolloffFactor    ", offsetof(EaxListenerProperties3, RoomRolloffFactor), Kind::Float},
    {"Flags                ", offsetof(EaxListenerProperties3, Flags), Kind::Int},
};
// With a single entry, a version 1 channel record produces exactly one line.
constexpr Field kChannel1[] = {
    {"Mix                 ", offsetof(EaxChannelProperties1, Mix), Kind::Float},
};
// Channel labels are padded to 20 characters here, one more than "AirAbsorptionFactor".
constexpr Field kChannel2[] = {
    {"Direct              ", offsetof(EaxChannelProperties2, Direct), Kind::Int},
    {"DirectHF            ", offsetof(EaxChannelProperties2, DirectHF), Kind::Int},
    {"Room                ", offsetof(EaxChannelProperties2, Room), Kind::Int},
    {"RoomHF              ", offsetof(EaxChannelProperties2, RoomHF), Kind::Int},
    {"RoomRolloffFactor   ", offsetof(EaxChannelProperties2, RoomRolloffFactor), Kind::Float},
    {"Obstruction         ", offsetof(EaxChannelProperties2, Obstruction), Kind::Int},
    {"ObstructionLFRatio  ", offsetof(EaxChannelProperties2, ObstructionLFRatio), Kind::Float},
    {"Occlusion           ", offsetof(EaxChannelProperties2, Occlusion), Kind::Int},
    {"OcclusionLFRatio    ", offsetof(EaxChannelProperties2, OcclusionLFRatio), Kind::Float},
    {"OcclusionRoomRatio  ", offsetof(EaxChannelProperties2, OcclusionRoomRatio), Kind::Float},
    {"OutsideVolumeHF     ", offsetof(EaxChannelProperties2, OutsideVolumeHF), Kind::Int},
    {"AirAbsorptionFactor ", offsetof(EaxChannelProperties2, AirAbsorptionFactor), Kind::Float},
    {"Flags               ", offsetof(EaxChannelProperties2, Flags), Kind::Int},
};
// OcclusionDirectRatio is the longest name here, so these labels are 21 characters.
constexpr Field kChannel3[] = {
    {"Direct               ", offsetof(EaxChannelProperties3, Direct), Kind::Int},
    {"DirectHF             ", offsetof(EaxChannelProperties3, DirectHF), Kind::Int},
    {"Room                 ", offsetof(EaxChannelProperties3, Room), Kind::Int},
    {"RoomHF               ", offsetof(EaxChannelProperties3, RoomHF), Kind::Int},
    {"Obstruction          ", offsetof(EaxChannelProperties3, Obstruction), Kind::Int},
    {"ObstructionLFRatio   ", offsetof(EaxChannelProperties3, ObstructionLFRatio), Kind::Float},
    {"Occlusion            ", offsetof(EaxChannelProperties3, Occlusion), Kind::Int},
    {"OcclusionLFRatio     ", offsetof(EaxChannelProperties3, OcclusionLFRatio), Kind::Float},
    {"OcclusionRoomRatio   ", offsetof(EaxChannelProperties3, OcclusionRoomRatio), Kind::Float},
    {"OcclusionDirectRatio ", offsetof(EaxChannelProperties3, OcclusionDirectRatio), Kind::Float},
    {"Exclusion            ", offsetof(EaxChannelProperties3, Exclusion), Kind::Int},
    {"ExclusionLFRatio     ", offsetof(EaxChannelProperties3, ExclusionLFRatio), Kind::Float},
    {"OutsideVolumeHF      ", offsetof(EaxChannelProperties3, OutsideVolumeHF), Kind::Int},
    {"DopplerFactor        ", offsetof(EaxChannelProperties3, DopplerFactor), Kind::Float},
    {"RolloffFactor        ", offsetof(EaxChannelProperties3, RolloffFactor), Kind::Float},
    {"RoomRolloffFactor    ", offsetof(EaxChannelProperties3, RoomRolloffFactor), Kind::Float},
    {"AirAbsorptionFactor  ", offsetof(EaxChannelProperties3, AirAbsorptionFactor), Kind::Float},
    {"Flags                ", offsetof(EaxChannelProperties3, Flags), Kind::Int},
};

// The record is read as raw bytes plus offsets, and nothing about its type is checked here. The
// table passed in alone decides what is read.
void FieldLines(CallFrame& frame, std::string_view direction, std::span<const Field> fields, const void* record) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  // The direction and the label go in as arguments: no format is built per
  // line, and "[in]" or "[out]" fits a string without allocating.
  const std::string directionText(direction);
  for (const Field& field : fields) {
    if (field.kind == Kind::Int) {
      int32_t value;
      // memcpy copies the value out without assuming the address is aligned for int32_t or float,
      // and without reading through a pointer of another type.
      std::memcpy(&value, bytes + field.offsetBytes, sizeof value);
      // For example, direction "[out]", label "Room              " and value -1000 give
      // "\t\t[out]Properties->Room              = -1000".
      frame.Line("\t\t%sProperties->%s= %d", directionText.c_str(), field.label, value);
    } else {
      float value;
      std::memcpy(&value, bytes + field.offsetBytes, sizeof value);
      frame.Line("\t\t%sProperties->%s= %f", directionText.c_str(), field.label, value);
    }
  }
}

}  // namespace

// A fresh format string is built for each component, and the suffix must hold exactly one %f for
// that component's float. For example, prefix "\t\t[in]Top->" and suffix "      = %f" give
// "\t\t[in]Top->x      = %f".
void VectorLines(CallFrame& frame, std::string_view prefix, std::string_view suffix, const Vector3& vector) {
  const std::string head(prefix);
  const std::string tail(suffix);
  // The concatenated temporary lives until the end of this full expression, so its c_str() stays
  // valid for the whole Line call.
  frame.Line((head + "x" + tail).c_str(), vector.x);
  frame.Line((head + "y" + tail).c_str(), vector.y);
  frame.Line((head + "z" + tail).c_str(), vector.z);
}

void EaxListenerLines(CallFrame& frame, std::string_view direction, int32_t version,
                      const EaxListenerProperties& record) {
  switch (version) {
    case 1: FieldLines(frame, direction, kListener1, &record); break;
    case 2: FieldLines(frame, direction, kListener2, &record); break;
    case 3: FieldLines(frame, direction, kListener3, &record); break;
    // A version that matches no table returns without a line and without any failure the caller
    // could see.
    default: break;
  }
}

void EaxChannelLines(CallFrame& frame, std::string_view direction, int32_t version,
                     const EaxChannelProperties& record) {
  switch (version) {
    case 1: FieldLines(frame, direction, kChannel1, &record); break;
    case 2: FieldLines(frame, direction, kChannel2, &record); break;
    case 3: FieldLines(frame, direction, kChannel3, &record); break;
    // This mirrors EaxListenerLines, with the channel tables.
    default: break;
  }
}

void ZoomFxLines(CallFrame& frame, std::string_view direction, const ZoomFxProperties& record) {
  // The head is built once and reused for all five lines, where the EAX path passes the direction
  // as an argument on each line.
  const std::string head = "\t\t" + std::string(direction) + "Properties->";
  const auto vectorLine = [&](const char* label, const Vector3& v) {
    // Each vector fills one line with three %f conversions, given as x, y and z in that order.
    frame.Line((head + label + " = [%f, %f, %f]").c_str(), v.x, v.y, v.z);
  };
  // The labels are padded to seven characters, the length of "MacroFX", so every "=" lines up.
  vectorLine("Min    ", record.Min);
  vectorLine("Max    ", record.Max);
  vectorLine("Front  ", record.Front);
  vectorLine("Top    ", record.Top);
  // MacroFX is the only integer field and is printed with %d.
  frame.Line((head + "MacroFX = %d").c_str(), record.MacroFX);
}

}  // namespace tavrik::api
