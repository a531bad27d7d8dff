#include "mpeg/mpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace tavrik::mpeg {
namespace {

// The smallest frame the core accepts: a header and at least one data byte.
constexpr uint32_t kMinFrameBytes = 5;

}  // namespace

MpegDecoder::MpegDecoder(source::PcmFormat& format, bool& success, source::Container& container)
    : Int16OutputDecoder(container) {
  success = false;
  source::SourceReader& reader = container.Source;

  uint8_t firstBytes[kStreamInfoPeekBytes];
  const uint32_t available = container.DataSize - std::min(container.DataPos, container.DataSize);
  if (available < kStreamInfoPeekBytes ||
      reader.Peek(firstBytes, kStreamInfoPeekBytes) < kStreamInfoPeekBytes) {
    return;
  }
  const std::optional<StreamInfo> stream = tavrik::mpeg::GetStreamInfo(firstBytes);
  if (!stream) return;
  const std::optional<FrameInfo> firstFrame = GetFrameInfo(firstBytes, stream->SampleRate);
  if (!firstFrame) return;
  Stream = *stream;
  Channels = stream->Channels;
  SampleRate = stream->SampleRate;
  SamplesPerFrame = firstFrame->SamplesPerFrame;
  OutputBytesPerFrame = stream->OutputBytes;

  if (!BuildFrameIndex(container, SampleRate, Index)) return;
  // One plausible frame header with no frame after it, where the data goes
  // on well past it, is not an MPEG stream but bytes that look like a header
  // (a data file, say): it would load with a length from its size and then
  // decode nothing.
  if (Index.FrameCount < 2 && container.DataSize >= 2 * firstFrame->FrameSize) return;
  // Without an info tag the length goes by the second frame's bitrate where
  // it differs from the first's: a constant-bitrate stream whose first frame
  // holds a tag we do not read has that frame at a bitrate of its own.
  FrameInfo sizingFrame = *firstFrame;
  if (!stream->HasInfoFrame && Index.FrameCount > 1) {
    if (const std::optional<FrameInfo> second = FrameInfoAt(container, Index.Offsets[1], SampleRate)) {
      if (second->SamplesPerFrame == SamplesPerFrame) sizingFrame = *second;
    }
    container.PositionData(0);
  }
  TotalLength = TotalLengthInFrames(SamplesPerFrame, EstimateFrameCount(*stream, sizingFrame, container.DataSize));

  FrameBuffer.reset(static_cast<uint8_t*>(std::calloc(Stream.MaxFrameSize, 1)));
  if (!FrameBuffer) return;
  // After a failure below, the owner destroys the decoder, which frees both blocks.
  const uint32_t bytesRead = container.ReadData(FrameBuffer.get(), firstFrame->FrameSize);
  if (bytesRead < firstFrame->FrameSize) return;

  // Stream set-up: the output layout, the histories and the first frame's layer.
  Synthesizer.Reset();
  Synthesizer.SetChannelCount(Channels);
  const bool setUp = Stream.Header.Layer == 3 ? Layer3.SetUpStream(Stream, Synthesizer) : Layer12.SetUp(Stream);
  if (!setUp || !DecodeFrame(FrameBuffer.get(), bytesRead, PcmBuffer)) return;

  CurrentFrame = 0;
  CurrentFrameValid = true;
  format = source::MakePcm16Format(static_cast<uint16_t>(Channels), SampleRate);
  success = true;
}

bool MpegDecoder::DecodeFrame(const uint8_t* frameBytes, uint32_t bytesAvailable, int16_t* pcm) {
  if (bytesAvailable < kMinFrameBytes) return false;
  const std::optional<FrameHeader> header = ParseHeader({frameBytes, bytesAvailable});
  if (!header) return false;
  DecodeJob job;
  job.header = *header;
  job.bitrate = Bitrate(*header);
  job.frameSizeInBytes = FrameSize(*header, job.bitrate, SampleRate);
  if (job.frameSizeInBytes > bytesAvailable) return false;
  job.frameBytes = frameBytes;
  job.bytesAvailable = bytesAvailable;
  job.pcm = pcm;
  job.outputBytesPerFrame = OutputBytesPerFrame;
  ++DecodedFrames;

  // Every frame must fill exactly one frame of the stream's output: a frame
  // of another layer or another sample-frame count would write past the end
  // of a caller's buffer in direct decoding. Such frames play as silence.
  if (header->Layer != Stream.Header.Layer || tavrik::mpeg::SamplesPerFrame(*header) != SamplesPerFrame) {
    std::memset(pcm, 0, OutputBytesPerFrame);
    return true;
  }
  if (header->Layer == 3) {
    // A frame whose bit reservoir reaches back before the buffered data
    // produces nothing; it plays as silence rather than as whatever the
    // buffer held before.
    if (!Layer3.DecodeFrame(job, Synthesizer)) std::memset(pcm, 0, OutputBytesPerFrame);
  } else {
    Layer12.DecodeFrame(job, Synthesizer);
  }
  return true;
}

MpegDecoder::FrameResult MpegDecoder::ReadNextFrame(int16_t* pcm) {
  source::Container& container = DataContainer;
  const uint32_t remaining = container.DataSize - std::min(container.DataPos, container.DataSize);
  if (remaining < kHeaderSizeInBytes) return FrameResult::EndOfData;
  uint8_t header[kHeaderSizeInBytes];
  if (container.Source.Peek(header, kHeaderSizeInBytes) < kHeaderSizeInBytes) return FrameResult::Failed;
  const std::optional<FrameInfo> info = GetFrameInfo(header, SampleRate);
  if (!info || info->FrameSize > Stream.MaxFrameSize) return FrameResult::Failed;
  const uint32_t bytesRead = container.ReadData(FrameBuffer.get(), std::min(info->FrameSize, remaining));
  if (bytesRead < info->FrameSize) return FrameResult::Failed;
  return DecodeFrame(FrameBuffer.get(), bytesRead, pcm) ? FrameResult::Decoded : FrameResult::Failed;
}

bool MpegDecoder::SeekToFrame(uint32_t frame) {
  if (CurrentFrameValid && (CurrentFrame == frame || CurrentFrame + 1 == frame)) return true;
  CurrentFrameValid = false;
  const uint32_t first = frame > kPrerollFrames ? frame - kPrerollFrames : 0;
  if (first >= Index.FrameCount) return false;
  source::Container& container = DataContainer;
  const uint32_t offset = Index.Offsets[first];
  if (container.PositionData(offset) != int64_t{container.DataStart} + offset) return false;

  Synthesizer.Reset();
  if (Stream.Header.Layer == 3) Layer3.ResetForSeek();
  for (uint32_t preroll = first; preroll < frame; ++preroll) {
    if (ReadNextFrame(PcmBuffer) != FrameResult::Decoded) return false;
  }
  // The PCM buffer now holds the frame before the one asked for.
  if (frame > 0) {
    CurrentFrame = frame - 1;
    CurrentFrameValid = true;
  }
  return true;
}

uint32_t MpegDecoder::Read(int16_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels) {
  if (frameCount == 0 || firstFrame >= TotalLength) return 0;
  uint32_t remaining = std::min(frameCount, TotalLength - firstFrame);
  uint32_t frame = firstFrame / SamplesPerFrame;
  uint32_t offset = firstFrame % SamplesPerFrame;
  if (!SeekToFrame(frame)) return 0;

  uint32_t written = 0;
  while (remaining > 0) {
    const bool needsDecode = !CurrentFrameValid || CurrentFrame != frame;
    // A whole frame with more to follow goes straight into the caller's
    // buffer when the channel counts match.
    const bool direct = needsDecode && Channels == outChannels && offset == 0 && remaining > SamplesPerFrame;
    if (needsDecode) {
      CurrentFrame = frame;
      CurrentFrameValid = false;
      const FrameResult result = ReadNextFrame(direct ? out : PcmBuffer);
      if (result == FrameResult::EndOfData) return written * 2 * outChannels;
      if (result == FrameResult::Failed) return 0;
      CurrentFrameValid = true;
    }
    const uint32_t count = std::min(remaining, SamplesPerFrame - offset);
    if (!direct) {
      const int16_t* pcm = PcmBuffer + offset * Channels;
      if (Channels == outChannels) {
        std::memcpy(out, pcm, size_t{count} * 2 * outChannels);
      } else if (outChannels == 1) {
        for (uint32_t i = 0; i < count; ++i) {
          // Arithmetic shift of the sum: -3 and 0 average to -2.
          out[i] = static_cast<int16_t>(std::clamp((pcm[2 * i] + pcm[2 * i + 1]) >> 1, -32768, 32767));
        }
      } else {
        for (uint32_t i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = pcm[i];
      }
    }
    out += size_t{count} * outChannels;
    written += count;
    remaining -= count;
    offset = 0;
    ++frame;
  }
  return written * 2 * outChannels;
}

uint32_t MpegDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<int16_t*>(out), firstFrame, frameCount, 1);
}

uint32_t MpegDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<int16_t*>(out), firstFrame, frameCount, 2);
}

}  // namespace tavrik::mpeg
