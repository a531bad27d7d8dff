#include "source/vorbis/ogg_vorbis_decoder.h"

#include <algorithm>
#include <cstring>

#include "source/vorbis/vorbis_downmix.h"
#include "source/vorbis/vorbis_io_callbacks.h"
#include "source/vorbis/vorbisfile_library.h"

namespace tavrik::source {
namespace {

// ov_read's word layout: little-endian, 16-bit, signed.
constexpr int kLittleEndian = 0;
constexpr int kWordBytes = 2;
constexpr int kSigned = 1;

// Holes (lost or damaged pages) are skipped; this many in a row without a
// decoded sample between them ends the read.
constexpr int kMaxHolesInARow = 16;

int16_t Average(int16_t left, int16_t right) {
  // Arithmetic shift of the signed sum: (-1000 + -1001) >> 1 is -1001.
  return static_cast<int16_t>((int32_t{left} + right) >> 1);
}

// Converts frames of one link's layout to the sound's layout (1 or 2
// channels), then to the layout asked for (1 or 2).
class FrameConverter {
 public:
  FrameConverter(uint32_t linkChannels, uint32_t soundChannels, uint32_t outChannels)
      : LinkChannels(linkChannels), SoundChannels(soundChannels), OutChannels(outChannels),
        Downmix(linkChannels > 2 ? linkChannels : 3) {}

  bool IsStraightCopy() const { return LinkChannels == SoundChannels && SoundChannels == OutChannels; }

  void Convert(const int16_t* in, int16_t* out, uint32_t frameCount) const {
    for (uint32_t i = 0; i < frameCount; ++i, in += LinkChannels, out += OutChannels) {
      // To the sound's layout.
      int16_t left, right;
      if (LinkChannels == 1) {
        left = right = in[0];
      } else if (LinkChannels == 2) {
        left = in[0], right = in[1];
      } else {
        Downmix.MixFrame(in, left, right);
      }
      if (SoundChannels == 1 && LinkChannels != 1) left = right = Average(left, right);
      // To the caller's.
      if (OutChannels == 1) {
        out[0] = SoundChannels == 1 ? left : Average(left, right);
      } else {
        out[0] = left, out[1] = right;
      }
    }
  }

 private:
  uint32_t LinkChannels, SoundChannels, OutChannels;
  VorbisDownmix Downmix;
};

uint32_t ChannelsOf(const VorbisfileFunctions& vorbisfile, OggVorbis_File* stream, int link) {
  const vorbis_info* info = vorbisfile.ov_info(stream, link);
  return info != nullptr && info->channels > 0 ? static_cast<uint32_t>(info->channels) : 0;
}

}  // namespace

OggVorbisDecoder::OggVorbisDecoder(PcmFormat& format, bool& success, OggContainer& container)
    : Int16OutputDecoder(container) {
  success = false;
  Vorbisfile = VorbisfileOfTheProcess();
  if (Vorbisfile == nullptr) return;
  Stream = std::make_unique<OggVorbis_File>();
  std::memset(Stream.get(), 0, sizeof(OggVorbis_File));
  if (Vorbisfile->ov_open_callbacks(&container, Stream.get(), nullptr, 0, ContainerCallbacks()) != 0) {
    // libvorbisfile has released what it allocated; ov_clear must not run.
    Stream.reset();
    return;
  }
  const vorbis_info* info = Vorbisfile->ov_info(Stream.get(), -1);
  if (info == nullptr || info->channels < 1 || info->rate <= 0 || info->rate > long{kMaxSamplesPerSec}) return;
  SoundChannels = info->channels == 1 ? 1 : 2;
  format = MakePcm16Format(static_cast<uint16_t>(SoundChannels), static_cast<uint32_t>(info->rate));
  success = true;
}

OggVorbisDecoder::~OggVorbisDecoder() {
  if (Stream != nullptr) Vorbisfile->ov_clear(Stream.get());
}

uint32_t OggVorbisDecoder::ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<int16_t*>(out), firstFrame, frameCount, 1);
}

uint32_t OggVorbisDecoder::ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) {
  return Read(static_cast<int16_t*>(out), firstFrame, frameCount, 2);
}

uint32_t OggVorbisDecoder::Read(int16_t* out, uint32_t firstFrame, uint32_t frameCount, uint32_t outChannels) {
  if (frameCount == 0 || Stream == nullptr || SoundChannels == 0) return 0;
  // Where the stream already stands the output is the same without the seek,
  // which would cost a bisection and a re-decode on every streaming refill.
  if (FrameAfterLastRead != int64_t{firstFrame}) {
    FrameAfterLastRead = -1;
    if (Vorbisfile->ov_pcm_seek(Stream.get(), firstFrame) != 0) return 0;
  }

  uint32_t remaining = frameCount;
  int holesInARow = 0;
  bool droppedFrames = false;
  while (remaining > 0) {
    const uint32_t requestChannels = std::max<uint32_t>(ChannelsOf(*Vorbisfile, Stream.get(), -1), 1);
    const uint32_t requestBytes =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{remaining} * requestChannels * 2, kScratchBytes));
    int link = 0;
    const long bytesRead = Vorbisfile->ov_read(Stream.get(), reinterpret_cast<char*>(Scratch),
                                               static_cast<int>(requestBytes), kLittleEndian, kWordBytes, kSigned,
                                               &link);
    if (bytesRead == OV_HOLE && ++holesInARow < kMaxHolesInARow) continue;
    if (bytesRead == 0) {
      // The audio ended before the length the last page claims (a file whose
      // first page started its samples later than its count says): the rest
      // of the length is silence, and the next read goes on from here.
      const uint64_t position = uint64_t{firstFrame} + (frameCount - remaining);
      const uint64_t length = GetLength();
      const uint32_t silent = static_cast<uint32_t>(std::min<uint64_t>(remaining, length > position ? length - position : 0));
      std::memset(out, 0, size_t{silent} * outChannels * 2);
      remaining -= silent;
      break;
    }
    if (bytesRead < 0) break;
    holesInARow = 0;
    // The data may come from a new link with another channel count than the
    // request was sized for; what does not fit is dropped, and the stream's
    // own position tells the next read to seek.
    const uint32_t linkChannels = ChannelsOf(*Vorbisfile, Stream.get(), link);
    if (linkChannels == 0) break;
    const uint32_t framesRead = static_cast<uint32_t>(bytesRead) / (2 * linkChannels);
    const uint32_t frames = std::min(framesRead, remaining);
    droppedFrames = droppedFrames || framesRead > frames;
    const FrameConverter converter(linkChannels, SoundChannels, outChannels);
    if (converter.IsStraightCopy()) {
      std::memcpy(out, Scratch, size_t{frames} * outChannels * 2);
    } else {
      converter.Convert(Scratch, out, frames);
    }
    out += size_t{frames} * outChannels;
    remaining -= frames;
  }
  // The stream stands right after the frames handed out, unless some were
  // dropped at a link boundary: the next read then seeks. Our own count, not
  // ov_pcm_tell: in files whose headers share a page with audio the position
  // libvorbisfile reports is off, and a seek there replays and skips audio.
  FrameAfterLastRead = droppedFrames ? -1 : int64_t{firstFrame} + (frameCount - remaining);
  return (frameCount - remaining) * outChannels * 2;
}

uint32_t OggVorbisDecoder::GetLength() {
  if (Stream == nullptr) return 0;
  const ogg_int64_t total = Vorbisfile->ov_pcm_total(Stream.get(), -1);
  return total <= 0 ? 0 : static_cast<uint32_t>(std::min<ogg_int64_t>(total, UINT32_MAX));
}

}  // namespace tavrik::source
