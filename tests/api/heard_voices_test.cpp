// What a game hears in hard cases, through the C functions on the
// render-on-demand driver: streamed FLAC and Ogg Vorbis voices whose file
// reads fail or whose loop range is tiny, worker calls whatever the uptime,
// play positions at a stream's end and across a rebuild, and rebuilds with
// refused settings. Sounds count their own frames (CountingSample), so the
// output shows exactly which frames played.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "../source/encoded_files.h"
#include "voice_export_fixture.h"

namespace tavrik::testing {
namespace {

// File callbacks over the file system that count what reaches the file and
// can be told to fail reads.
struct FileCalls {
  std::atomic<int> reads{0}, seeks{0};
  std::atomic<int> failingReads{0};  // the next reads to fail
  std::atomic<bool> failShort{false};   // a failing read returns part of what was asked, else 0
};
FileCalls g_calls;

intptr_t OpenFile(const char* name) {
  const int fd = ::open(name, O_RDONLY);
  return fd < 0 ? -1 : fd;
}
uint32_t ReadFile(intptr_t handle, void* buffer, uint32_t byteCount) {
  ++g_calls.reads;
  if (g_calls.failingReads > 0) {
    --g_calls.failingReads;
    if (!g_calls.failShort || byteCount < 2) return 0;
    const ssize_t got = ::read(static_cast<int>(handle), buffer, byteCount / 2);
    return got < 0 ? 0 : static_cast<uint32_t>(got);
  }
  const ssize_t got = ::read(static_cast<int>(handle), buffer, byteCount);
  return got < 0 ? 0 : static_cast<uint32_t>(got);
}
int32_t SeekFile(intptr_t handle, int32_t offset, int32_t origin) {
  ++g_calls.seeks;
  const int whence = origin == 2 ? SEEK_END : origin == 1 ? SEEK_CUR : SEEK_SET;
  return static_cast<int32_t>(::lseek(static_cast<int>(handle), offset, whence));
}
void CloseFile(intptr_t handle) { ::close(static_cast<int>(handle)); }

// A counting value that a predicting encoder cannot guess from the frames
// before it, so that an encoded second of it is larger than the reader's
// read-ahead window and a seek reaches the file. Each frame below 30000 has a
// value of its own, never 0.
int16_t ScatteredSample(uint32_t frame) { return static_cast<int16_t>((uint64_t{frame} * 7919) % 30000 + 1); }

class HeardVoices : public VoiceExportTest {
 protected:
  void SetUp() override {
    VoiceExportTest::SetUp();
    g_calls.reads = g_calls.seeks = g_calls.failingReads = 0;
    g_calls.failShort = false;
    ASSERT_EQ(TAVRIK_SetFileCallbacks(OpenFile, SeekFile, ReadFile, CloseFile), 1);
  }

  // A mono file of ScatteredSample frames encoded by ffmpeg ("flac",
  // "libvorbis"), loaded to stream from the file.
  int32_t LoadEncoded(const char* codec, const char* name, uint32_t frames) {
    std::vector<int16_t> samples(frames);
    for (uint32_t f = 0; f < frames; ++f) samples[f] = ScatteredSample(f);
    test::Bytes data(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      data[2 * i] = static_cast<uint8_t>(samples[i]);
      data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    WriteFile("source.wav", test::PcmWave(1, 44100, 16, data));
    EXPECT_TRUE(test::RunQuietly(test::Ffmpeg(std::string("-i source.wav -c:a ") + codec + " " + name))) << codec;
    const int32_t handle = TAVRIK_Sample_LoadFile(name, 0, nullptr);
    EXPECT_GT(handle, 0) << name;
    return handle;
  }

  // Output frames (left channel) that are neither silence nor the frame a
  // voice playing frames first.. in order would give at that point.
  static size_t Unexpected(const std::vector<int16_t>& heard, size_t from, size_t count,
                           const std::function<int16_t(size_t)>& expected) {
    size_t wrong = 0;
    for (size_t i = from; i < from + count && i < heard.size(); ++i) wrong += heard[i] != expected(i) ? 1 : 0;
    return wrong;
  }
};

// A failed read in the middle of a streamed FLAC file must not leave the
// demuxer a broken stream: the loop's own wrap, and a later move of the play
// position, go on. A loop from the start reopens the stream at each wrap; one
// from further in has the demuxer search for the range's start, and the read
// can fail inside that search. Both a read that returns nothing and one that
// returns part of what was asked.
TEST_F(HeardVoices, AStreamedFlacVoiceOutlivesAFailedRead) {
  for (const uint32_t rangeStart : {0u, 20000u}) {
    for (const bool failShort : {false, true}) {
      SCOPED_TRACE(std::string(failShort ? "short read" : "empty read") + ", range from " +
                   std::to_string(rangeStart));
      const std::string name = std::to_string(rangeStart) + (failShort ? "short.flac" : "empty.flac");
      const int32_t sample = LoadEncoded("flac", name.c_str(), 88200);
      const int32_t channel = Play(sample, 1, 1);
      ASSERT_EQ(TAVRIK_Channel_SetFragment(channel, static_cast<int32_t>(rangeStart), 80000), 1);
      RenderStereo(22050);
      g_calls.failShort = failShort;
      g_calls.failingReads = 1;
      // Past the loop's wrap, twice.
      RenderStereo(4 * 44100);
      EXPECT_EQ(g_calls.failingReads, 0) << "the failing read was made";
      // Whether the voice played on or ended, the sound plays right afterwards.
      int32_t voice = channel;
      uint32_t first = 50000;
      if (TAVRIK_Channel_Status(channel) == 0) {
        voice = Play(sample, 1, 1);
        first = 0;
      } else {
        ASSERT_EQ(TAVRIK_Channel_SetPlayPosition(channel, static_cast<int32_t>(first - rangeStart)), 1);
      }
      const Stereo out = RenderStereo(4410);
      EXPECT_EQ(
          Unexpected(out.left, 0, 4410, [&](size_t i) { return ScatteredSample(first + static_cast<uint32_t>(i)); }),
          0u);
      TAVRIK_Channel_Stop(voice);
    }
  }
}

// A legal loop range, however short, costs about one fill's decoding, not a
// decoder seek at every wrap: what reaches the file stays a handful of calls
// while the range plays over and over, exactly.
TEST_F(HeardVoices, ATinyLoopRangeOfAStreamedVoicePlaysWithoutReDecodingAtEveryWrap) {
  struct Case {
    const char* codec;
    const char* name;
    uint32_t start, end;
    bool exact;  // a lossless codec gives back the very samples
  } cases[] = {
      {"flac", "one.flac", 150000, 150001, true},
      {"flac", "three.flac", 150000, 150003, true},
      {"libvorbis", "two.ogg", 150000, 150002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t sample = LoadEncoded(c.codec, c.name, 5 * 44100);
    const int32_t channel = Play(sample, 1, 1);
    RenderStereo(4410);
    const int callsBefore = g_calls.reads + g_calls.seeks;
    ASSERT_EQ(TAVRIK_Channel_SetFragment(channel, static_cast<int32_t>(c.start), static_cast<int32_t>(c.end)), 1);
    const Stereo out = RenderStereo(44100);
    EXPECT_LE(g_calls.reads + g_calls.seeks - callsBefore, 40);
    const uint32_t rangeFrames = c.end - c.start;
    if (c.exact) {
      EXPECT_EQ(Unexpected(out.left, 0, out.left.size(),
                           [&](size_t i) { return ScatteredSample(c.start + static_cast<uint32_t>(i % rangeFrames)); }),
                0u);
    } else {
      // The range repeats: every frame is the one a range earlier.
      size_t repeated = 0;
      for (size_t i = rangeFrames; i < out.left.size(); ++i) repeated += out.left[i] == out.left[i - rangeFrames];
      EXPECT_EQ(repeated, out.left.size() - rangeFrames);
    }
    EXPECT_EQ(TAVRIK_Channel_Status(channel), 1);
    TAVRIK_Channel_Stop(channel);
  }
}

// Voice workers: the first call an interval after the worker was set, then
// one call per interval, at any uptime: the millisecond clock is cut to 32
// bits and wraps every 49.7 days, and passes 2^31 halfway.
std::atomic<int> g_workerCalls{0};
int32_t StopOnThirdCall(int32_t, int32_t) { return ++g_workerCalls < 3 ? 1 : 0; }

TEST_F(HeardVoices, VoiceWorkersRunAtTheirIntervalWhateverTheUptime) {
  const int32_t sample = LoadCounting(3 * 44100);
  for (const uint32_t uptime : {1000u, 0x80000000u + 1000u, 0xFFFFFFFFu - 30u}) {
    SCOPED_TRACE(uptime);
    clockMilliseconds = uptime;
    g_workerCalls = 0;
    const int32_t channel = Play(sample);
    ASSERT_EQ(TAVRIK_Channel_SetWorker(channel, StopOnThirdCall, 0, 20), 1);
    // 5 ms a pass: calls once more than 20 ms have gone, at 25, 50 and 75 ms.
    const Stereo before = RenderStereo(20 * 220);
    EXPECT_EQ(g_workerCalls, 3);
    EXPECT_EQ(TAVRIK_Channel_Status(channel), 0) << "the third call ended the voice";
    EXPECT_EQ(before.left[14 * 220], CountingSample(14 * 220)) << "it played until then";
    const Stereo after = RenderStereo(2205);
    EXPECT_EQ(std::count(after.left.begin(), after.left.end(), 0), 2205);
  }
}

// A stream's play position is what has been heard, on every pass: it never
// runs ahead at a buffer wrap nor falls back while the last buffer plays out
// its silence, and a rebuild then resumes from it.
TEST_F(HeardVoices, TheStreamPositionIsWhatWasHeardToTheEndAndAcrossARebuild) {
  struct Case {
    int32_t bufferMs;
    uint32_t frames;
    uint32_t rebuildAtFrame;  // 0: none
  } cases[] = {{1000, 5 * 44100, 4 * 44100 + 13230}, {200, 22050, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferMs);
    ASSERT_EQ(TAVRIK_SetBufferSize(c.bufferMs), 1);
    const int32_t channel = Play(LoadCounting(c.frames));
    uint32_t heard = 0;
    size_t wrong = 0;
    while (heard < c.frames + 2 * 441 && TAVRIK_Channel_Status(channel) == 1) {
      if (c.rebuildAtFrame != 0 && heard == c.rebuildAtFrame) {
        ASSERT_EQ(TAVRIK_SetDevice(0), 1);
        EXPECT_EQ(TAVRIK_Channel_GetPlayPosition(channel), static_cast<int32_t>(heard));
      }
      const Stereo out = RenderStereo(441, 441);
      for (uint32_t i = 0; i < 441 && heard + i < c.frames; ++i) wrong += out.left[i] != CountingSample(heard + i);
      heard += 441;
      ASSERT_EQ(TAVRIK_Channel_GetPlayPosition(channel), static_cast<int32_t>(std::min(heard, c.frames)))
          << "after " << heard << " frames heard";
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// A prepared voice moved before it starts keeps that position, through a
// rebuild too, and starts there.
TEST_F(HeardVoices, APreparedVoiceKeepsAMovedPositionThroughARebuild) {
  struct Case {
    uint32_t frames, position;
    bool rebuild;
  } cases[] = {{2 * 44100, 44100, false}, {2 * 44100, 44100, true}, {10000, 3000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << (c.rebuild ? " rebuilt" : ""));
    const int32_t channel = Play(LoadCounting(c.frames), 0);
    ASSERT_EQ(TAVRIK_Channel_SetPlayPosition(channel, static_cast<int32_t>(c.position)), 1);
    EXPECT_EQ(TAVRIK_Channel_GetPlayPosition(channel), static_cast<int32_t>(c.position));
    if (c.rebuild) {
      ASSERT_EQ(TAVRIK_SetDevice(0), 1);
    }
    EXPECT_EQ(TAVRIK_Channel_GetPlayPosition(channel), static_cast<int32_t>(c.position));
    EXPECT_EQ(TAVRIK_Channel_Status(channel), 3);
    ASSERT_EQ(TAVRIK_Channel_Start(channel), 1);
    const Stereo out = RenderStereo(2205);
    EXPECT_EQ(Unexpected(out.left, 0, 2205, [&](size_t i) { return CountingSample(c.position + static_cast<uint32_t>(i)); }),
              0u);
    TAVRIK_Channel_Stop(channel);
    RenderStereo(441);
  }
}

// A value the device refused on one voice (kept in its record, as the
// getters report it) must not cost a rebuild any voice: each is rebuilt
// with the last record the device took, and plays on where it was.
TEST_F(HeardVoices, ARebuildKeepsEveryVoiceWhateverValuesOneOfThemWasRefused) {
  const Vector3 nearby{0.0f, 0.0f, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3 notANumber{nan, 0.0f, 0.0f};
  for (const bool setDevice : {false, true}) {
    SCOPED_TRACE(setDevice ? "TAVRIK_SetDevice" : "TAVRIK_SetHardwareAcceleration");
    const int32_t heard = Play(LoadCounting(3 * 44100));
    const int32_t sound3D = LoadCounting(2 * 44100);
    // Silent 3D voices, so that the output is the 2D voice's alone.
    const int32_t refusedDistance =
        TAVRIK_Sample_Play3DEx(sound3D, 1, 0, 1, &nearby, nullptr, 0, 0, 0, 1.0f, 100.0f);
    const int32_t refusedPosition =
        TAVRIK_Sample_Play3DEx(sound3D, 1, 0, 1, &nearby, nullptr, 0, 0, 0, 1.0f, 100.0f);
    ASSERT_GT(refusedDistance, 0);
    ASSERT_GT(refusedPosition, 0);
    EXPECT_EQ(TAVRIK_Channel_SetMinMaxDistance(refusedDistance, -5.0f, 0.0f), TAVRIK_ERROR_SET_CHANNEL_PARAM);
    EXPECT_EQ(TAVRIK_Channel_Set3DPosition(refusedPosition, &notANumber), TAVRIK_ERROR_SET_CHANNEL_PARAM);
    RenderStereo(11025);

    EXPECT_EQ(setDevice ? TAVRIK_SetDevice(0) : TAVRIK_SetHardwareAcceleration(1, 1), 1);
    for (const int32_t channel : {heard, refusedDistance, refusedPosition}) {
      EXPECT_EQ(TAVRIK_Channel_Status(channel), 1) << std::hex << channel;
    }
    Vector3 position{};
    ASSERT_EQ(TAVRIK_Channel_Get3DPosition(refusedPosition, &position), 1);
    EXPECT_TRUE(std::isnan(position.x)) << "the record still reports what was set";
    const Stereo out = RenderStereo(4410);
    EXPECT_EQ(Unexpected(out.left, 0, 4410, [](size_t i) { return CountingSample(11025 + static_cast<uint32_t>(i)); }),
              0u);
    TAVRIK_Channel_Stop(heard);
    TAVRIK_Channel_Stop(refusedDistance);
    TAVRIK_Channel_Stop(refusedPosition);
    RenderStereo(441);
  }
}

// A looping voice short enough for one static buffer plays its whole range on
// every pass, gapless: whether the range or the loop came first, while
// playing, and after a rebuild.
TEST_F(HeardVoices, ALoopingStaticVoicePlaysItsWholeRangeOnEveryPass) {
  struct Case {
    const char* what;
    bool loopFirst, startFirst, rebuild;
  } cases[] = {
      {"range on a looping voice", true, false, false},
      {"loop on a voice with a range", false, false, false},
      {"range on a playing looping voice", true, true, false},
      {"after a rebuild", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t channel = Play(LoadCounting(10000), c.startFirst ? 1 : 0, c.loopFirst ? 1 : 0);
    ASSERT_EQ(TAVRIK_Channel_SetFragment(channel, 1000, 5000), 1);
    if (!c.loopFirst) {
      ASSERT_EQ(TAVRIK_Channel_SetLoop(channel, 1), 1);
    }
    if (c.rebuild) {
      ASSERT_EQ(TAVRIK_SetDevice(0), 1);
    }
    if (!c.startFirst) {
      ASSERT_EQ(TAVRIK_Channel_Start(channel), 1);
    }
    const Stereo out = RenderStereo(30000);
    EXPECT_EQ(Unexpected(out.left, 0, out.left.size(),
                         [](size_t i) { return CountingSample(1000 + static_cast<uint32_t>(i % 4000)); }),
              0u);
    EXPECT_EQ(TAVRIK_Channel_GetPlayPosition(channel), static_cast<int32_t>(1000 + 30000 % 4000));
    TAVRIK_Channel_Stop(channel);
    RenderStereo(441);
  }
}

// A not-a-number the device refused stays in the engine's copy, where the
// getters report it; the next value, whatever it is, goes to the device.
TEST_F(HeardVoices, AValueGivenAfterARefusedNotANumberReachesTheDevice) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3 refused{nan, 5.0f, 0.0f};
  const Vector3 good{0.0f, 5.0f, 0.0f};
  const Vector3 velocity{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(TAVRIK_Listener_SetPosition(&refused), TAVRIK_ERROR_SET_LISTENER_PARAM);
  EXPECT_EQ(TAVRIK_Listener_SetPosition(&good), 1);
  const int32_t channel = Play3DAt(LoadCounting(44100), Vector3{0.0f, 0.0f, 1.0f});
  EXPECT_EQ(TAVRIK_Channel_Set3DPosition(channel, &refused), TAVRIK_ERROR_SET_CHANNEL_PARAM);
  EXPECT_EQ(TAVRIK_Channel_Set3DPosition(channel, &good), 1);
  EXPECT_EQ(TAVRIK_Channel_SetVelocity(channel, &velocity), 1) << "the record is whole again";

  std::lock_guard lock(engine::EngineMutex());
  platform::DS3DLISTENER listener{};
  listener.dwSize = sizeof listener;
  ASSERT_EQ(E().output.listener->GetAllParameters(&listener), platform::kDsOk);
  EXPECT_EQ(listener.vPosition.x, 0.0f);
  EXPECT_EQ(listener.vPosition.y, 5.0f);
  platform::DS3DBUFFER voice{};
  voice.dwSize = sizeof voice;
  ASSERT_EQ(E().channels[static_cast<size_t>(engine::FindChannel(E(), static_cast<uint32_t>(channel)))]
                .buffer3D->GetAllParameters(&voice),
            platform::kDsOk);
  EXPECT_EQ(voice.vPosition.x, 0.0f);
  EXPECT_EQ(voice.vPosition.y, 5.0f);
  EXPECT_EQ(voice.vVelocity.x, 1.0f);
}

class HeardVoicesThreads : public HeardVoices {};

// A looping streamed FLAC voice opens its stream afresh at each wrap and after
// a failed read, under the engine lock; the game asks the sample's length at
// the same time under the sample store's lock only. The length it reads stays
// the file's own.
TEST_F(HeardVoicesThreads, AStreamedFlacSampleKeepsItsLengthWhileItsVoiceReopensTheStream) {
  constexpr uint32_t kFrames = 22050;
  const int32_t sample = LoadEncoded("flac", "length.flac", kFrames);
  ASSERT_EQ(TAVRIK_Sample_GetFileLength(sample), static_cast<int32_t>(kFrames));
  const int32_t channel = Play(sample, 1, 1);

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, wrongLengths{0};
  std::thread reader([&] {
    while (!stop) {
      if (TAVRIK_Sample_GetFileLength(sample) != static_cast<int32_t>(kFrames)) ++wrongLengths;
      ++reads;
    }
  });
  RenderStereo(kFrames + kFrames / 2);  // past the first wrap
  g_calls.failingReads = 1;
  RenderStereo(2 * kFrames);            // a failed read, and another wrap
  stop = true;
  reader.join();

  EXPECT_EQ(g_calls.failingReads, 0) << "the failing read was made";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(wrongLengths, 0);
  TAVRIK_Channel_Stop(channel);
}

}  // namespace
}  // namespace tavrik::testing
