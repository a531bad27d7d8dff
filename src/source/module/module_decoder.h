// Tracker modules rendered by libmodplug as 44100 Hz 16-bit stereo. The song
// plays once, from its start, in sequence: reads never reposition it, so a
// second voice continues where the first one left. Where libmodplug ends the
// song before its rows run out (it takes a speed of 30 or more with no note
// after it for the end, and fades out there), the rest of the length plays
// as silence. After the song's length every read writes silence and returns 0.
#pragma once

#include <cstdint>

#include "source/decoder.h"
#include "source/module/modplug_player.h"
#include "source/module/module_container.h"
#include "source/pcm_format.h"

namespace tavrik::source {

class ModuleDecoder : public Int16OutputDecoder {
 public:
  ModuleDecoder(PcmFormat& format, bool& success, ModuleContainer& container);

  // The first frame is not used. Mono folds the stereo mix by averaging.
  uint32_t ReadMono(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t ReadStereo(void* out, uint32_t firstFrame, uint32_t frameCount) override;
  uint32_t GetLength() override { return Player.GetLengthFrames(); }

 private:
  ModplugPlayer Player;
  uint32_t FramesRendered = 0;  // never more than the length
  bool PlayerEnded = false;     // libmodplug has nothing more to render

  // Renders up to frameCount frames of the song that remain, silence where
  // libmodplug has ended; the rest of the request is left to the caller to
  // silence.
  uint32_t RenderRemaining(int16_t* out, uint32_t frameCount);
};

}  // namespace tavrik::source
