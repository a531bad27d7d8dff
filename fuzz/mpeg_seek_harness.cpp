/*
 * Runs the MPEG decoder alone: the plan bytes come first, the rest is served as a raw stream, and
 * after the planned reads and the in-order decode every opened file must be closed.
 */
#include "harness_checks.h"
#include "harnesses.h"
#include "memory_file.h"
#include "mpeg/mpeg_decoder.h"
#include "mpeg/mpeg_stream.h"
#include "read_plan.h"
#include "source/source_reader.h"

namespace tavrik::fuzz {

bool RunMpegSeekHarness(const uint8_t* data, size_t sizeInBytes) {
  const size_t planBytes = PlanBytes(kMpegSeekReads);
  if (sizeInBytes < planBytes) return false;
  const ReadPlan plan = ParsePlan(data, sizeInBytes, kMpegSeekReads);
  ServeMemoryFile(data + planBytes, sizeInBytes - planBytes);
  bool decoded = false;
  {
    // The inner scope destroys decoder, stream and reader before the open-file check below, so
    // their closes have run by then.
    source::SourceReader reader("fuzz.mp3", 1, MemoryFileCallbacks());
    if (reader.IsOpen()) {
      mpeg::MpegStream stream(reader);
      source::PcmFormat format;
      bool success = false;
      mpeg::MpegDecoder decoder(format, success, stream);
      if (success) {
        Require(format.wBitsPerSample == 16, "the MPEG decoder's output is not 16-bit");
        Require(format.nChannels == 1 || format.nChannels == 2, "the MPEG decoder's output is not mono or stereo");
        // 2 bytes per mono frame, matching the 16-bit output required above.
        RunPlan(decoder, plan, decoder.GetLength(), 2);
        decoded = decoder.GetLength() > 0;
      }
    }
  }
  Require(OpenMemoryFiles() == 0, "a file was left open");
  return decoded;
}

}  // namespace tavrik::fuzz
