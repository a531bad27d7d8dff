/*
 * Turns Layer III frames into 16-bit PCM. SetUpStream fixes the stream's version, channel count
 * and band table, and must succeed before DecodeFrame does anything. Each frame's side information
 * is read, its main data is appended to the bit reservoir in mainData_, and each granule then runs
 * through scale factors, Huffman decoding, requantisation, stereo processing, antialiasing, the
 * hybrid filterbank and synthesis. MPEG-2/2.5 frames carry one granule each and alternate between
 * the two granule slots through granuleParity_. The reservoir, overlap and spectral buffers carry
 * state from frame to frame until SetUpStream or ResetForSeek clears them.
 */
#include "mpeg/layer3_decoder.h"

#include <algorithm>
#include <cstring>

namespace tavrik::mpeg {

Layer3Decoder::Layer3Decoder() : tables_(Layer3Tables::Get()) {}

bool Layer3Decoder::SetUpStream(const StreamInfo& stream, Synthesis& synthesis) {
  const FrameHeader& header = stream.Header;
  // Cleared first so that a stream rejected below leaves DecodeFrame refusing every frame.
  setUp_ = false;
  // Accepts only Layer III, versions 1 to 3 and sample-rate indices 0 to 2.
  if (header.Layer != 3 || header.Version < 1 || header.Version > 3 || header.SampleRateIndex > 2) {
    return false;
  }
  mpeg1_ = header.Version == kVersion1;
  // Any channel count other than 1 decodes as two channels.
  channels_ = stream.Channels == 1 ? 1 : 2;
  mixedLongBands_ = mpeg1_ ? 8 : 6;
  bands_ = BandTableFor(header.Version, header.SampleRateIndex);

  std::memset(granules_, 0, sizeof granules_);
  std::memset(scalefacLong_, 0, sizeof scalefacLong_);
  std::memset(scalefacShort_, 0, sizeof scalefacShort_);
  for (auto& granule : stereo_) {
    for (auto& record : granule) record = StereoRecord{};
  }
  intensityScale_[0] = intensityScale_[1] = 0;
  std::memset(lineCount_, 0, sizeof lineCount_);
  granuleParity_ = 0;
  std::memset(hybridOutputs_, 0, sizeof hybridOutputs_);
  // Empties the reservoir and zeroes the spectral and overlap state as well, so the first frame
  // starts from silence.
  ResetForSeek();
  synthesis.SetChannelCount(channels_);
  synthesis.Reset();
  setUp_ = true;
  return true;
}

void Layer3Decoder::ResetForSeek() {
  mainDataFill_ = 0;
  std::memset(spectrum_, 0, sizeof spectrum_);
  std::memset(spectrumEnd_, 0, sizeof spectrumEnd_);
  std::memset(overlap_, 0, sizeof overlap_);
  overlapSubbands_[0] = overlapSubbands_[1] = 0;
}

bool Layer3Decoder::DecodeFrame(const DecodeJob& job, Synthesis& synthesis) {
  if (!setUp_ || job.frameBytes == nullptr || job.pcm == nullptr) return false;
  const uint32_t granules = mpeg1_ ? 2 : 1;
  // Output is int16, 2 bytes per sample; for example MPEG-1 stereo needs 2 * 576 * 2 * 2 = 4608
  // bytes.
  const uint32_t samplesPerGranule = kLinesPerGranule * channels_;
  // The caller's buffer holds one frame of the stream's layout; a frame that
  // claims more (a stream changing version midway) writes nothing.
  if (job.outputBytesPerFrame < granules * samplesPerGranule * 2) return false;

  const FrameHeader& header = job.header;
  const bool jointStereo = channels_ == 2 && header.Mode == kModeJointStereo;
  // Mode extension bit value 2 selects M/S and bit value 1 selects intensity stereo; both can be
  // set.
  const bool msStereo = jointStereo && (header.ModeExtension & 2);
  const bool intensityStereo = jointStereo && (header.ModeExtension & 1);

  // Clamped so that a truncated frame never reads past the bytes actually available.
  const uint32_t frameSize = std::min(job.frameSizeInBytes, job.bytesAvailable);
  const uint32_t sideInfoOffset = kHeaderSizeInBytes + (header.HasCrc ? kCrcSizeInBytes : 0);
  const uint32_t sideInfoSize = mpeg1_ ? (channels_ == 1 ? 17 : 32) : (channels_ == 1 ? 9 : 17);

  // A frame too short for its side information reads zeros past its end.
  uint8_t sideInfo[32 + 8] = {};
  if (frameSize > sideInfoOffset) {
    std::memcpy(sideInfo, job.frameBytes + sideInfoOffset, std::min(sideInfoSize, frameSize - sideInfoOffset));
  }
  // MPEG-2/2.5 frames fill only the slot chosen by the parity; MPEG-1 frames fill both slots.
  const uint32_t granuleSlot = mpeg1_ ? 0 : granuleParity_;
  ReadSideInfo(sideInfo, msStereo, granuleSlot);

  // Bit reservoir. main_data_begin counts back from the end of what is buffered.
  if (mainDataFill_ > kMainDataCompactFill) {
    // Keeps only the last mainDataBegin_ bytes; for example, a fill of 7000 with a begin of 300
    // moves bytes 6700..6999 to the front and leaves a fill of 300.
    std::memmove(mainData_, mainData_ + mainDataFill_ - mainDataBegin_, mainDataBegin_);
    mainDataFill_ = mainDataBegin_;
  }
  const int32_t start = static_cast<int32_t>(mainDataFill_) - static_cast<int32_t>(mainDataBegin_);
  const uint32_t mainDataOffset = sideInfoOffset + sideInfoSize;
  if (frameSize > mainDataOffset) {
    // Bytes beyond the buffer's capacity are dropped rather than overflowing it.
    const uint32_t count = std::min(frameSize - mainDataOffset, kMainDataBufferSize - mainDataFill_);
    std::memcpy(mainData_ + mainDataFill_, job.frameBytes + mainDataOffset, count);
    mainDataFill_ += count;
  }
  // Toggled even when the frame is rejected below, so that the slot alternation keeps step with
  // the stream.
  if (!mpeg1_) granuleParity_ ^= 1;
  // This frame's bytes are already buffered at this point, so a later frame can still reach back
  // into them.
  if (start < 0) return false;  // the reservoir this frame needs was never buffered

  uint32_t bitPosition = static_cast<uint32_t>(start) * 8;
  for (uint32_t g = 0; g < granules; ++g) {
    const uint32_t granule = mpeg1_ ? g : granuleSlot;
    DecodeGranule(granule, msStereo, intensityStereo, job.pcm + g * samplesPerGranule, synthesis,
                  bitPosition);
  }
  return true;
}

void Layer3Decoder::ReadSideInfo(const uint8_t* sideInfo, bool msStereo, uint32_t granuleSlot) {
  // The 40-byte zero-padded copy lets the reader look past the 32 bytes without leaving the array.
  Layer3BitReader reader(sideInfo, 32);
  if (mpeg1_) {
    mainDataBegin_ = reader.Read(9);
    reader.Skip(channels_ == 1 ? 5 : 3);
    for (uint32_t ch = 0; ch < channels_; ++ch) scfsi_[ch] = reader.Read(4);
  } else {
    mainDataBegin_ = reader.Read(8);
    reader.Skip(channels_ == 1 ? 1 : 2);
    scfsi_[0] = scfsi_[1] = 0;
  }
  const uint32_t firstGranule = mpeg1_ ? 0 : granuleSlot;
  const uint32_t lastGranule = mpeg1_ ? 1 : granuleSlot;
  for (uint32_t gr = firstGranule; gr <= lastGranule; ++gr) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      GranuleChannel& info = granules_[gr][ch];
      info.part23Length = reader.Read(12);
      info.bigValues = reader.Read(9);
      const uint32_t globalGain = reader.Read(8);
      // M/S frames carry the 1/sqrt(2) of the M/S matrix in the gain: 2^(-2/4).
      info.gainIndex = globalGain + 6 - (msStereo ? 2 : 0);
      info.scalefacCompress = reader.Read(mpeg1_ ? 4 : 9);
      info.windowSwitching = reader.ReadBit();
      if (info.windowSwitching) {
        info.blockType = reader.Read(2);
        info.mixedBlock = reader.ReadBit();
        info.tableSelect[0] = reader.Read(5);
        info.tableSelect[1] = reader.Read(5);
        // Window-switched granules carry only two table selects and implied region counts.
        info.tableSelect[2] = 0;
        for (uint32_t w = 0; w < 3; ++w) info.subblockGain[w] = reader.Read(3);
        const bool lsfShort = !mpeg1_ && info.blockType == 2;
        info.region0Count = lsfShort ? 5 : 7;
        info.region1Count = lsfShort ? 15 : 13;
      } else {
        info.blockType = 0;
        info.mixedBlock = 0;
        for (uint32_t r = 0; r < 3; ++r) info.tableSelect[r] = reader.Read(5);
        info.subblockGain[0] = info.subblockGain[1] = info.subblockGain[2] = 0;
        info.region0Count = reader.Read(4);
        info.region1Count = reader.Read(3);
      }
      // Only MPEG-1 transmits preflag; it is always 0 otherwise.
      info.preflag = mpeg1_ ? reader.ReadBit() : 0;
      info.scalefacScale = reader.ReadBit();
      info.count1TableSelect = reader.ReadBit();
    }
  }
}

void Layer3Decoder::DecodeGranule(uint32_t granule, bool msStereo, bool intensityStereo,
                                  int16_t* pcm, Synthesis& synthesis, uint32_t& bitPosition) {
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    const GranuleChannel& info = granules_[granule][ch];
    // Each channel's part starts where the previous one was declared to end, not where its
    // decoding actually stopped.
    const uint32_t partEndBit = bitPosition + info.part23Length;
    // The reader may look up to 39 bits past its part before it counts as
    // overrun; it never reads past the buffer.
    const uint32_t limitBytes = std::min((partEndBit + 39) / 8, kMainDataBufferSize);
    // Also capped at the buffered fill, so bytes that were never written are not read.
    Layer3BitReader reader(mainData_, std::min(limitBytes, mainDataFill_), bitPosition);
    if (mpeg1_) {
      ReadScaleFactorsMpeg1(reader, granule, ch);
    } else {
      // Only the right channel of an intensity-stereo frame reads its scale factors in the
      // intensity form.
      ReadScaleFactorsMpeg2(reader, granule, ch, intensityStereo && ch == 1);
    }
    const bool ok = DecodeSpectrum(reader, limitBytes * 8, granule, ch, partEndBit);
    if (!ok) {
      // A part that overruns its data is silent for this granule.
      std::memset(quantized_[ch], 0, sizeof quantized_[ch]);
      quantizedEnd_[ch] = 0;
      lineCount_[granule][ch] = 0;
    }
    // Advancing by the declared length keeps the next channel aligned even after an overrun or a
    // short read.
    bitPosition = partEndBit;
  }
  // Both channels are requantised before stereo processing, because it combines them line by line.
  for (uint32_t ch = 0; ch < channels_; ++ch) Requantize(granule, ch);
  if (channels_ == 2 && (msStereo || intensityStereo)) ProcessStereo(granule, msStereo, intensityStereo);
  for (uint32_t ch = 0; ch < channels_; ++ch) {
    Antialias(granule, ch);
    // Hybrid writes through this pointer, so it must name the current channel's output first.
    hybridOutput_ = hybridOutputs_[ch];
    Hybrid(granule, ch);
  }
  if (channels_ == 2) {
    synthesis.SynthesizeLayer3Stereo(&hybridOutputs_[0][0][0], &hybridOutputs_[1][0][0], pcm);
  } else {
    synthesis.SynthesizeLayer3(&hybridOutputs_[0][0][0], 0, pcm);
  }
}

}  // namespace tavrik::mpeg
