// One loaded sound: its SourceReader, Container and Decoder, made together by
// format detection (OpenSound) and destroyed together. The sample store shares one object
// between every sample loaded under the same file name and counts them as
// holders; voices keep their own std::shared_ptr to the object, so a sound
// unloaded from the store stays readable until its last voice lets go.
// No lock of its own: loads and unloads run under the store lock, reads under
// the engine lock.
#pragma once

#include <cstdint>
#include <memory>

#include "source/container.h"
#include "source/decoder.h"
#include "source/detected_format.h"
#include "source/io_callbacks.h"
#include "source/pcm_format.h"
#include "source/source_reader.h"

namespace tavrik::source {

class SoundObject {
 public:
  // "SNDO", for anyone inspecting memory. Never read to judge validity:
  // holders share ownership, so no one reaches a destroyed object.
  static constexpr uint32_t kValidTag = 0x4F444E53;

  SoundObject() = default;
  ~SoundObject();
  SoundObject(const SoundObject&) = delete;
  SoundObject& operator=(const SoundObject&) = delete;

  // Takes the reader and what detection made over it (closing whatever the
  // object held before).
  void Assign(std::unique_ptr<SourceReader> source, DetectedFormat detected);
  // Decoder, then Container, then Source.
  void Close();

  // The count of store entries that hold this object, never below 0.
  int32_t AddHolder();
  int32_t DropHolder();
  int32_t GetHolders() const { return Holders; }

  bool IsValid() const;
  // Null when not valid.
  const PcmFormat* GetFormat() const;
  const char* GetFileName() const;
  // What detection recognised, for people ("RIFF WAVE PCM 16-bit").
  const char* GetFormatName() const;

  // Forwarded to the Decoder; 0 when not valid.
  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount);
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount);
  uint32_t SilenceMono(void* out, uint32_t frameCount);
  uint32_t SilenceStereo(void* out, uint32_t frameCount);
  uint32_t GetLength();
  uint32_t GetMonoBytes();
  uint32_t GetStereoBytes();

 private:
  const uint32_t Tag = kValidTag;
  std::unique_ptr<SourceReader> Source;
  std::unique_ptr<Container> SoundContainer;
  std::unique_ptr<Decoder> SoundDecoder;
  PcmFormat Format;
  const char* FormatName = nullptr;
  int32_t Holders = 0;
};

}  // namespace tavrik::source
