// Layer III decoding (ISO/IEC 11172-3 2.4.3.4, ISO/IEC 13818-3 for the lower
// sampling frequencies): side information, bit reservoir, scale factors,
// Huffman decoding, requantisation, stereo processing, antialiasing and the
// hybrid filterbank, ending in the shared synthesis filterbank.
//
// All 576 lines of a granule are decoded, long band 21, short band 12 and
// subband 31 included: at the lower sampling frequencies they hold audible
// signal (10 to 11 kHz at 22.05 kHz). Every stage runs only up to a
// per-channel line count beyond which all lines are zero, so skipping that
// work never changes the output.
//
// Decoding allocates nothing: every buffer is a member.
#pragma once

#include <cstdint>

#include "mpeg/decode_job.h"
#include "mpeg/frame_header.h"
#include "mpeg/layer3_bit_reader.h"
#include "mpeg/layer3_tables.h"
#include "mpeg/stream_info.h"
#include "mpeg/synthesis.h"

namespace tavrik::mpeg {

class Layer3Decoder {
 public:
  static constexpr uint32_t kLinesPerGranule = 576;
  // Bit reservoir: main_data_begin reaches back at most 511 bytes, but frames
  // of the largest sizes accumulate before the buffer is compacted.
  static constexpr uint32_t kMainDataBufferSize = 8192;
  // Compaction threshold: the last main_data_begin bytes move to the front once
  // the fill passes this, so a frame of up to 1500 bytes always fits behind it.
  static constexpr uint32_t kMainDataCompactFill = 6692;

  Layer3Decoder();
  // The hybrid stage writes through a pointer into this object's own buffers.
  Layer3Decoder(const Layer3Decoder&) = delete;
  Layer3Decoder& operator=(const Layer3Decoder&) = delete;

  // From the first frame: band tables, limits, output layout. Clears the bit
  // reservoir, granule parity, hybrid output and spectral buffers, and resets
  // the synthesis. Fails only for a stream that is not Layer III.
  bool SetUpStream(const StreamInfo& stream, Synthesis& synthesis);

  // Decodes one frame, writing the job's outputBytesPerFrame of PCM at job.pcm.
  // Returns false when the frame produced nothing because its main data
  // begins before the buffered bit reservoir; job.pcm is then untouched.
  bool DecodeFrame(const DecodeJob& job, Synthesis& synthesis);

  // Seeking: empties the bit reservoir and zeroes spectral and overlap buffers.
  // The synthesis is reset by the caller.
  void ResetForSeek();

 private:
  struct GranuleChannel {
    uint32_t part23Length = 0;  // bits of scale factors and Huffman data
    uint32_t bigValues = 0;     // pairs
    uint32_t gainIndex = 0;     // into the gain table: global_gain + 6, less 2 for M/S frames
    uint32_t scalefacCompress = 0;
    uint32_t windowSwitching = 0;
    uint32_t blockType = 0;     // 0 unless window switching
    uint32_t mixedBlock = 0;
    uint32_t tableSelect[3] = {};
    uint32_t subblockGain[3] = {};
    uint32_t region0Count = 0;
    uint32_t region1Count = 0;
    uint32_t preflag = 0;
    uint32_t scalefacScale = 0;
    uint32_t count1TableSelect = 0;

    bool IsShort() const { return blockType == 2; }
    bool IsPureShort() const { return blockType == 2 && !mixedBlock; }
    // Short blocks above two long subbands. The mixed flag on a start or stop
    // block only gives its two lowest subbands the normal window.
    bool IsMixedShort() const { return blockType == 2 && mixedBlock; }
  };

  // What stereo processing needs to know about one channel of a granule.
  struct StereoRecord {
    uint32_t isShort = 0;
    // The first band above the last nonzero value, where intensity stereo
    // starts: a long band, or the highest of the three windows' short bands.
    // A channel with no nonzero value starts at its first band.
    uint32_t zeroFromBand = 0;
    uint32_t blockType = 0;
    uint32_t firstShortBand = 12;  // 12 long, 0 pure short, 3 mixed
    uint32_t longBandCount = 22;   // 22 long, 0 pure short, the mixed long band count
    uint32_t zeroFromShortBand[3] = {};
  };

  void ReadSideInfo(const uint8_t* sideInfo, bool msStereo, uint32_t granuleSlot);
  void DecodeGranule(uint32_t granule, bool msStereo, bool intensityStereo, int16_t* pcm,
                     Synthesis& synthesis, uint32_t& bitPosition);
  void ReadScaleFactorsMpeg1(Layer3BitReader& reader, uint32_t granule, uint32_t channel);
  void ReadScaleFactorsMpeg2(Layer3BitReader& reader, uint32_t granule, uint32_t channel,
                             bool intensityRight);
  // Big values and count-1 region into quantized_[channel]; sets the line
  // count. Returns false when the reader ran past its limit.
  bool DecodeSpectrum(Layer3BitReader& reader, uint32_t overrunBit, uint32_t granule,
                      uint32_t channel, uint32_t partEndBit);
  void Requantize(uint32_t granule, uint32_t channel);
  void ProcessStereo(uint32_t granule, bool msStereo, bool intensityStereo);
  void IntensityMpeg1(uint32_t granule, bool msStereo);
  void IntensityMpeg2(uint32_t granule, bool msStereo);
  void Antialias(uint32_t granule, uint32_t channel);
  void Hybrid(uint32_t granule, uint32_t channel);

  const Layer3Tables& tables_;  // shared, built once per process

  // Stream set-up.
  bool setUp_ = false;
  bool mpeg1_ = true;
  uint32_t channels_ = 2;
  uint32_t mixedLongBands_ = 8;
  BandTable bands_;
  uint32_t granuleParity_ = 0;    // MPEG-2/2.5: the granule slot the next frame uses

  // Side information of the current frame (MPEG-2/2.5 fill one granule slot).
  uint32_t mainDataBegin_ = 0;
  uint32_t scfsi_[2] = {};
  GranuleChannel granules_[2][2];  // [granule][channel]

  uint8_t scalefacLong_[2][2][22] = {};      // [granule][channel][band]
  uint8_t scalefacShort_[2][2][13][3] = {};  // [granule][channel][band][window]
  StereoRecord stereo_[2][2];
  uint32_t intensityScale_[2] = {};    // MPEG-2/2.5, per granule slot: the right channel's intensity_scale
  uint32_t lineCount_[2][2] = {};      // [granule][channel]
  uint32_t overlapSubbands_[2] = {};   // per channel: subbands the stored overlap covers
  // Lines at and above these are zero: in spectrum_ [channel][granule] since
  // that buffer's last granule, in quantized_ per channel. Only what lies
  // between them and the next granule's end of data needs clearing.
  uint32_t spectrumEnd_[2][2] = {};
  uint32_t quantizedEnd_[2] = {};

  // Main data: the bit reservoir plus this frame's own bytes. The tail past
  // the buffer stays zero so the bit reader's 8-byte loads stay inside.
  static constexpr uint32_t kReaderTailBytes = 16;
  uint8_t mainData_[kMainDataBufferSize + kReaderTailBytes] = {};
  uint32_t mainDataFill_ = 0;

  alignas(32) int32_t quantized_[2][kLinesPerGranule + 4] = {};  // Huffman output per channel
  alignas(32) float spectrum_[2][2][kLinesPerGranule] = {};  // [channel][granule][line]
  // Requantisation: each line's scale factor; eight spare for whole stores.
  alignas(32) float lineFactors_[kLinesPerGranule + 8] = {};
  // The second halves of the last granule's IMDCTs, per channel, laid out
  // like the hybrid output: [time slot][subband].
  alignas(32) float overlap_[2][Synthesis::kLayer3TimeSlots][Synthesis::kSubbandCount] = {};
  // Per channel, so that the synthesis takes both channels of a granule in
  // one pass; hybridOutput_ is the channel the hybrid stage writes now.
  alignas(32) float hybridOutputs_[2][Synthesis::kLayer3TimeSlots][Synthesis::kSubbandCount] = {};
  float (*hybridOutput_)[Synthesis::kSubbandCount] = hybridOutputs_[0];
};

}  // namespace tavrik::mpeg
