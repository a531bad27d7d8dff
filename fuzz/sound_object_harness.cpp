/*
 * Opens the input's file through OpenSound with the memory callbacks and checks what a valid sound
 * promises: a format, mono or stereo output, and byte counts that agree with the length. It then
 * runs the plan at 1 byte per mono frame for 8-bit output and 2 otherwise, and requires every
 * opened file to be closed once the SoundObject is gone.
 */
#include "detection/format_detection.h"
#include "harness_checks.h"
#include "harnesses.h"
#include "memory_file.h"
#include "read_plan.h"
#include "source/sound_object.h"

namespace tavrik::fuzz {

bool RunSoundObjectHarness(const uint8_t* data, size_t sizeInBytes) {
  const size_t planBytes = PlanBytes(kSoundObjectReads);
  // With five reads the plan takes 2 + 5 * 3 = 17 bytes, so any seed the replay test expects to
  // decode must be longer than that.
  if (sizeInBytes < planBytes) return false;
  const ReadPlan plan = ParsePlan(data, sizeInBytes, kSoundObjectReads);
  ServeMemoryFile(data + planBytes, sizeInBytes - planBytes);
  bool decoded = false;
  {
    source::SoundObject sound;
    // No "wma" extension: the media-stream attempt, which opens files by name
    // outside the callbacks, stays out of the way of every other format.
    const bool opened = source::OpenSound(sound, "fuzz.input", 1, MemoryFileCallbacks());
    Require(opened == sound.IsValid(), "OpenSound's answer and the sound's validity disagree");
    if (opened) {
      const source::PcmFormat* format = sound.GetFormat();
      Require(format != nullptr, "a valid sound has no format");
      Require(format->nChannels == 1 || format->nChannels == 2, "a sound's output is not mono or stereo");
      const uint32_t bytesPerMonoFrame = format->wBitsPerSample == 8 ? 1 : 2;
      const uint32_t length = sound.GetLength();
      Require(sound.GetMonoBytes() == source::SaturatedBytes(length, bytesPerMonoFrame),
              "mono byte count does not match the length");
      Require(sound.GetStereoBytes() == source::SaturatedBytes(length, 2 * bytesPerMonoFrame),
              "stereo byte count does not match the length");
      RunPlan(sound, plan, length, bytesPerMonoFrame);
      // A sound that opens with length 0 counts as not decoded, and RunPlan returns at once for
      // it.
      decoded = length > 0;
    }
  }
  Require(OpenMemoryFiles() == 0, "a file was left open");
  return decoded;
}

}  // namespace tavrik::fuzz
