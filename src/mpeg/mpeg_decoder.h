// The Decoder for MPEG audio, over a raw MPEG stream or a RIFF WAVE file with
// format tag 0x55. It serves random-access reads of 16-bit PCM at the
// stream's own rate and channel count: it seeks through the frame index with
// three frames of preroll, decodes whole frames and copies out what was asked.
//
// No lock: the read and length slots run under the engine lock, from the
// caller's thread or the update thread. Nothing is allocated after
// construction.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "mpeg/frame_header.h"
#include "mpeg/frame_index.h"
#include "mpeg/layer12_decoder.h"
#include "mpeg/layer3_decoder.h"
#include "mpeg/stream_info.h"
#include "mpeg/synthesis.h"
#include "source/container.h"
#include "source/decoder.h"
#include "source/pcm_format.h"

namespace tavrik::mpeg {

class MpegDecoder final : public source::Int16OutputDecoder {
 public:
  // 1152 sample frames of 2 channels: the largest output of one frame.
  static constexpr uint32_t kPcmBufferSamples = 1152 * 2;
  // Frames decoded before the one asked for when a read does not continue
  // where the last stopped: enough to refill the Layer III bit reservoir and
  // the overlap and synthesis histories.
  static constexpr uint32_t kPrerollFrames = 3;

  // The container's reader stands at DataStart with DataPos 0. success is
  // false when the data does not begin with a usable frame.
  MpegDecoder(source::PcmFormat& format, bool& success, source::Container& container);

  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t GetLength() override { return TotalLength; }

  const StreamInfo& GetStreamInfo() const { return Stream; }
  uint32_t GetFrameCount() const { return Index.FrameCount; }
  uint32_t GetFrameOffset(uint32_t frame) const { return frame < Index.FrameCount ? Index.Offsets[frame] : 0; }
  // Frames decoded since construction, preroll included: what a seek costs.
  uint64_t GetDecodedFrameCount() const { return DecodedFrames; }

 private:
  enum class FrameResult { Decoded, EndOfData, Failed };

  // Decodes the frame at pcm and counts it; false when it is not decodable.
  bool DecodeFrame(const uint8_t* frameBytes, uint32_t bytesAvailable, int16_t* pcm);
  // The frame at DataPos: header peeked, whole frame read, decoded at pcm.
  FrameResult ReadNextFrame(int16_t* pcm);
  // Positions the stream so that the next frame read is frame, with preroll.
  bool SeekToFrame(uint32_t frame);
  // The loop both read slots share; outChannels is 1 or 2.
  uint32_t Read(int16_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels);

  StreamInfo Stream;
  uint32_t Channels = 0;
  uint32_t SampleRate = 0;
  uint32_t SamplesPerFrame = 0;
  uint32_t TotalLength = 0;
  uint32_t OutputBytesPerFrame = 0;
  FrameIndex Index;
  std::unique_ptr<uint8_t[], FreeDeleter> FrameBuffer;
  // The frame whose PCM the PCM buffer holds, the stream standing right after
  // it. Not valid after a failed read or a seek that stopped short: the next
  // read then seeks.
  uint32_t CurrentFrame = 0;
  bool CurrentFrameValid = false;
  uint64_t DecodedFrames = 0;

  Synthesis Synthesizer;
  Layer12Decoder Layer12;
  Layer3Decoder Layer3;
  int16_t PcmBuffer[kPcmBufferSamples] = {};
};

}  // namespace tavrik::mpeg
