/*
 * Keeps one sound's reader, container and decoder together and forwards reads to the decoder only
 * while all three are set. Every accessor returns 0 or null otherwise, so a closed or partly
 * assigned object reads as empty. The holder count is a plain counter, separate from who owns the
 * object.
 */
#include "source/sound_object.h"


namespace tavrik::source {

SoundObject::~SoundObject() { Close(); }

void SoundObject::Assign(std::unique_ptr<SourceReader> source, DetectedFormat detected) {
  // The old parts are released in dependency order before the new ones move in, so no old decoder
  // outlives the reader it reads through.
  Close();
  Source = std::move(source);
  SoundContainer = std::move(detected.SoundContainer);
  SoundDecoder = std::move(detected.SoundDecoder);
  Format = detected.Format;
  FormatName = detected.FormatName;
}

void SoundObject::Close() {
  // The decoder reads through the container, which reads through the source, so each is destroyed
  // before the object it refers to.
  SoundDecoder.reset();
  SoundContainer.reset();
  Source.reset();  // the reader's destructor closes the file and frees its memory
  Format = PcmFormat{};
  FormatName = nullptr;
}

int32_t SoundObject::AddHolder() { return ++Holders; }

int32_t SoundObject::DropHolder() {
  // An extra drop at 0 leaves the count at 0 instead of going negative.
  if (Holders > 0) --Holders;
  return Holders;
}

bool SoundObject::IsValid() const {
  return Source != nullptr && SoundContainer != nullptr && SoundDecoder != nullptr;
}

const PcmFormat* SoundObject::GetFormat() const { return IsValid() ? &Format : nullptr; }

const char* SoundObject::GetFileName() const { return IsValid() ? Source->GetFileName() : nullptr; }

const char* SoundObject::GetFormatName() const { return IsValid() ? FormatName : nullptr; }

uint32_t SoundObject::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return IsValid() ? SoundDecoder->ReadMono(out, firstFrame, frameCount) : 0;
}

uint32_t SoundObject::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return IsValid() ? SoundDecoder->ReadStereo(out, firstFrame, frameCount) : 0;
}

uint32_t SoundObject::SilenceMono(void* out, uint32_t frameCount) {
  return IsValid() ? SoundDecoder->SilenceMono(out, frameCount) : 0;
}

uint32_t SoundObject::SilenceStereo(void* out, uint32_t frameCount) {
  return IsValid() ? SoundDecoder->SilenceStereo(out, frameCount) : 0;
}

uint32_t SoundObject::GetLength() { return IsValid() ? SoundDecoder->GetLength() : 0; }

uint32_t SoundObject::GetMonoBytes() { return IsValid() ? SoundDecoder->GetMonoBytes() : 0; }

uint32_t SoundObject::GetStereoBytes() { return IsValid() ? SoundDecoder->GetStereoBytes() : 0; }

}  // namespace tavrik::source
