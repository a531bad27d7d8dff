// The channel and channel group exports on the render-on-demand driver: their
// checks in order, their log lines, the conversions, and what the voices then
// play.
#include <functional>
#include <set>

#include "voice_export_fixture.h"

namespace tavrik::testing {
namespace {

using Call = std::function<int32_t()>;

class ChannelExports : public VoiceExportTest {};

// Each case calls an export with kNoVoice, a handle that names no voice, so the code returned
// shows which check ran first: an argument out of range gets TAVRIK_ERROR_INVALID_PARAM before any
// lookup, and an argument in range reaches the lookup and gets TAVRIK_ERROR_CHANNEL_NOT_FOUND. For
// example, volume 101 is refused while volume 100 gets as far as the lookup, which puts the edge
// of the volume range at 100.
TEST_F(ChannelExports, RangeChecksComeBeforeTheHandleLookupAndTheRestAfterIt) {
  // The "one pointer" case captures these by reference; both must still hold 0 afterwards, because
  // the failed lookup comes before anything is written through them.
  int32_t start = 0, end = 0;
  struct Case {
    const char* what;
    Call call;
    int32_t expected;
  };
  // The bounds traced by the pairs are volume and pan 0 to 100, frequency 100 to 100000, priority
  // from 0 up, and fragment ends that are non-negative and differ. A fragment read needs at least
  // one pointer. A worker call with a null worker and interval 0 is not range-checked. Group calls
  // on a group with no voices return 1, and the status of a handle that names nothing is 0 rather
  // than an error code.
  const Case cases[] = {
      {"volume 101", [] { return TAVRIK_Channel_SetVolume(kNoVoice, 101); }, TAVRIK_ERROR_INVALID_PARAM},
      {"volume -1", [] { return TAVRIK_Channel_SetVolume(kNoVoice, -1); }, TAVRIK_ERROR_INVALID_PARAM},
      {"volume 100", [] { return TAVRIK_Channel_SetVolume(kNoVoice, 100); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"frequency 99", [] { return TAVRIK_Channel_SetFrequency(kNoVoice, 99); }, TAVRIK_ERROR_INVALID_PARAM},
      {"frequency 100001", [] { return TAVRIK_Channel_SetFrequency(kNoVoice, 100001); }, TAVRIK_ERROR_INVALID_PARAM},
      {"frequency 100", [] { return TAVRIK_Channel_SetFrequency(kNoVoice, 100); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"fragment equal ends", [] { return TAVRIK_Channel_SetFragment(kNoVoice, 5, 5); }, TAVRIK_ERROR_INVALID_PARAM},
      {"fragment negative", [] { return TAVRIK_Channel_SetFragment(kNoVoice, -1, 5); }, TAVRIK_ERROR_INVALID_PARAM},
      {"fragment", [] { return TAVRIK_Channel_SetFragment(kNoVoice, 0, 5); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"fragment ms equal", [] { return TAVRIK_Channel_SetFragmentMs(kNoVoice, 7, 7); }, TAVRIK_ERROR_INVALID_PARAM},
      {"fragment ms negative", [] { return TAVRIK_Channel_SetFragmentMs(kNoVoice, 3, -2); },
       TAVRIK_ERROR_INVALID_PARAM},
      {"get fragment, no pointer", [] { return TAVRIK_Channel_GetFragment(kNoVoice, nullptr, nullptr); },
       TAVRIK_ERROR_INVALID_PARAM},
      {"get fragment ms, no pointer", [] { return TAVRIK_Channel_GetFragmentMs(kNoVoice, nullptr, nullptr); },
       TAVRIK_ERROR_INVALID_PARAM},
      {"get fragment, one pointer", [&] { return TAVRIK_Channel_GetFragment(kNoVoice, &start, nullptr); },
       TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"priority -1", [] { return TAVRIK_Channel_SetPriority(kNoVoice, -1); }, TAVRIK_ERROR_INVALID_PARAM},
      {"priority 0", [] { return TAVRIK_Channel_SetPriority(kNoVoice, 0); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"pan 101", [] { return TAVRIK_Channel_SetPan(kNoVoice, 101); }, TAVRIK_ERROR_INVALID_PARAM},
      {"pan -1", [] { return TAVRIK_Channel_SetPan(kNoVoice, -1); }, TAVRIK_ERROR_INVALID_PARAM},
      {"pan 0", [] { return TAVRIK_Channel_SetPan(kNoVoice, 0); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      // The position in ms is held to the length, which only a voice has.
      {"position ms -5", [] { return TAVRIK_Channel_SetPlayPositionMs(kNoVoice, -5); },
       TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"worker interval 0", [] { return TAVRIK_Channel_SetWorker(kNoVoice, nullptr, 0, 0); },
       TAVRIK_ERROR_CHANNEL_NOT_FOUND},
      {"group volume 101", [] { return TAVRIK_ChannelGroup_SetVolume(3, 101); }, TAVRIK_ERROR_INVALID_PARAM},
      {"group frequency 99", [] { return TAVRIK_ChannelGroup_SetFrequency(3, 99); }, TAVRIK_ERROR_INVALID_PARAM},
      {"group volume, no voice", [] { return TAVRIK_ChannelGroup_SetVolume(3, 50); }, 1},
      {"group frequency, no voice", [] { return TAVRIK_ChannelGroup_SetFrequency(3, 100000); }, 1},
      {"group pause, no voice", [] { return TAVRIK_ChannelGroup_Pause(3, 1); }, 1},
      {"group stop, no voice", [] { return TAVRIK_ChannelGroup_Stop(3); }, 1},
      {"status", [] { return TAVRIK_Channel_Status(kNoVoice); }, 0},
  };
  // For each case the log is marked before the call, so only the lines the call itself wrote are
  // examined.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t mark = Mark();
    EXPECT_EQ(c.call(), c.expected);
    const std::vector<std::string> lines = LinesSince(mark);
    // Every export, whatever it returns, writes at least its header line.
    ASSERT_FALSE(lines.empty());
    // A refusal logs exactly two lines: the header, then the error line for that code.
    if (c.expected < 0) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], ErrorLine(c.expected));
    } else if (c.expected == 1) {
      EXPECT_EQ(lines.size(), 1u) << "group calls write no result line";
    }
  }
  EXPECT_EQ(start, 0) << "nothing written for a handle that names nothing";
  EXPECT_EQ(end, 0);

  // Every export that needs a voice reports the handle that names none.
  const Call needVoice[] = {
      [] { return TAVRIK_Channel_Start(kNoVoice); },           [] { return TAVRIK_Channel_Pause(kNoVoice, 1); },
      [] { return TAVRIK_Channel_Stop(kNoVoice); },            [] { return TAVRIK_Channel_GetVolume(kNoVoice); },
      [] { return TAVRIK_Channel_GetFrequency(kNoVoice); },    [] { return TAVRIK_Channel_SetPlayPosition(kNoVoice, 0); },
      [] { return TAVRIK_Channel_GetPlayPosition(kNoVoice); }, [] { return TAVRIK_Channel_GetPlayPositionMs(kNoVoice); },
      [] { return TAVRIK_Channel_GetLength(kNoVoice); },       [] { return TAVRIK_Channel_GetLengthMs(kNoVoice); },
      [] { return TAVRIK_Channel_GetPriority(kNoVoice); },     [] { return TAVRIK_Channel_SetLoop(kNoVoice, 1); },
      [] { return TAVRIK_Channel_GetLoop(kNoVoice); },         [] { return TAVRIK_Channel_GetPan(kNoVoice); },
  };
  // The arguments here (pause 1, position 0, loop 1) are all in range, so only the voice lookup
  // can fail.
  for (const Call& call : needVoice) EXPECT_EQ(call(), TAVRIK_ERROR_CHANNEL_NOT_FOUND);
}

// The status codes are 3 for prepared, 1 for playing and 2 for paused. Right after Stop the status
// is TAVRIK_ERROR_UNKNOWN until the next pass frees the voice, and from then on it is 0. Pausing a
// prepared voice or pausing twice gives SET_CHANNEL_PARAM, while starting twice is harmless.
TEST_F(ChannelExports, StatusFollowsAVoiceThroughItsWholeLife) {
  const int32_t sample = LoadCounting(2000);
  // A start argument of 0 prepares the voice without starting it, which gives the first step its
  // status of 3.
  const int32_t h = Play(sample, /*start=*/0);
  struct Step {
    const char* what;
    Call call;
    int32_t result;
    int32_t status;
  };
  // The first step's call does nothing and returns 1, so the first status checked is the voice
  // just as Play left it.
  const Step steps[] = {
      {"prepared", [] { return 1; }, 1, 3},
      {"paused only when playing", [&] { return TAVRIK_Channel_Pause(h, 1); }, TAVRIK_ERROR_SET_CHANNEL_PARAM, 3},
      {"started", [&] { return TAVRIK_Channel_Start(h); }, 1, 1},
      {"start again changes nothing", [&] { return TAVRIK_Channel_Start(h); }, 1, 1},
      {"paused", [&] { return TAVRIK_Channel_Pause(h, 1); }, 1, 2},
      {"paused twice", [&] { return TAVRIK_Channel_Pause(h, 1); }, TAVRIK_ERROR_SET_CHANNEL_PARAM, 2},
      {"pass keeps a paused voice", [&] { Pass(); return 1; }, 1, 2},
      {"resumed", [&] { return TAVRIK_Channel_Pause(h, 0); }, 1, 1},
      {"stopped", [&] { return TAVRIK_Channel_Stop(h); }, 1, TAVRIK_ERROR_UNKNOWN},
      {"freed by the next pass", [&] { Pass(); return 1; }, 1, 0},
      {"gone", [&] { return TAVRIK_Channel_Stop(h); }, TAVRIK_ERROR_CHANNEL_NOT_FOUND, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.call(), step.result);
    // The mark comes after the step's call, so only the Status call's own two lines are compared.
    const size_t mark = Mark();
    EXPECT_EQ(TAVRIK_Channel_Status(h), step.status);
    const std::vector<std::string> lines = LinesSince(mark);
    ASSERT_EQ(lines.size(), 2u);
    char header[64];
    // The handle is logged in uppercase hex; a handle of 257 would show as
    // "TAVRIK_Channel_Status(0x101)".
    std::snprintf(header, sizeof header, "TAVRIK_Channel_Status(0x%X)", static_cast<unsigned>(h));
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1], step.status < 0 ? ErrorLine(step.status) : "\t\tresult = " + std::to_string(step.status));
  }

  // A voice that plays to its end is gone without a call.
  const int32_t once = Play(sample);
  // Play with its default start plays at once.
  EXPECT_EQ(TAVRIK_Channel_Status(once), 1);
  // 2200 output frames are more than the sound's 2000, so the voice runs out during the render and
  // is freed with no Stop or Pass.
  RenderStereo(2200);
  EXPECT_EQ(TAVRIK_Channel_Status(once), 0);
}

TEST_F(ChannelExports, SettersReadBackThroughTheirGetters) {
  // 44100 frames at 22050 Hz make a two-second sound.
  const int32_t h = Play(LoadCounting(44100, 22050));
  for (int32_t percent : {0, 1, 37, 50, 99, 100}) {
    SCOPED_TRACE(percent);
    EXPECT_EQ(TAVRIK_Channel_SetVolume(h, percent), 1);
    EXPECT_EQ(TAVRIK_Channel_GetVolume(h), percent);
  }
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(h), 22050) << "the sound's own rate until one is set";
  EXPECT_EQ(TAVRIK_Channel_SetFrequency(h, 100000), 1);
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(h), 100000);
  for (int32_t pan : {0, 1, 50, 99, 100}) {
    EXPECT_EQ(TAVRIK_Channel_SetPan(h, pan), 1);
    EXPECT_EQ(TAVRIK_Channel_GetPan(h), pan);
  }
  EXPECT_EQ(TAVRIK_Channel_GetPriority(h), 0);
  EXPECT_EQ(TAVRIK_Channel_SetPriority(h, 80), 1);
  EXPECT_EQ(TAVRIK_Channel_GetPriority(h), 80);
  EXPECT_EQ(TAVRIK_Channel_GetLoop(h), 0);
  EXPECT_EQ(TAVRIK_Channel_GetLength(h), 44100);
  // 44100 frames / 22050 Hz = 2000 ms. Had the length been taken at the set 100000 Hz it would
  // read 441.
  EXPECT_EQ(TAVRIK_Channel_GetLengthMs(h), 2000) << "at the sound's rate, not the frequency it plays at";

  // Pan is for 2D voices; a 3D voice refuses it after the handle is found.
  const int32_t voice3D = Play3DAt(LoadCounting(1000), Vector3{0, 0, 1});
  EXPECT_EQ(TAVRIK_Channel_SetPan(voice3D, 100), TAVRIK_ERROR_METHOD);
  EXPECT_EQ(TAVRIK_Channel_GetPan(voice3D), TAVRIK_ERROR_METHOD);
  // Even on a 3D voice, 101 is refused as out of range, because the range check comes before the
  // lookup and the 2D check.
  EXPECT_EQ(TAVRIK_Channel_SetPan(voice3D, 101), TAVRIK_ERROR_INVALID_PARAM);

  // The priority set is the one the slot choice uses: with every slot busy
  // at 80, a request at 50 finds none.
  TAVRIK_Channel_SetPriority(voice3D, 80);
  const int32_t busy = LoadCounting(1000);
  // Each new voice gets priority 80 as soon as it plays, so together with h and voice3D every busy
  // voice holds 80.
  for (int32_t i = 0; i < 14; ++i) TAVRIK_Channel_SetPriority(Play(busy), 80);
  // The fifth argument of PlayEx is the priority; at 50 the request outranks no busy voice, so no
  // slot is taken over.
  EXPECT_EQ(TAVRIK_Sample_PlayEx(LoadCounting(10), 0, 0, 1, 50, 100, 0, 50), TAVRIK_ERROR_NO_FREE_CHANNEL);
}

TEST_F(ChannelExports, ANegativePriorityFromAPlayReadsBackAsZeroNotAsAnErrorCode) {
  // Plays take the caller's priority unchecked; read back as it was given,
  // -12 would say "not found" of a voice that plays.
  for (int32_t priority : {-1, -12, INT32_MIN}) {
    SCOPED_TRACE(priority);
    // The fifth argument is the negative priority; the play accepts it and returns a real handle.
    const int32_t h = TAVRIK_Sample_PlayEx(LoadCounting(1000), 1, 0, 1, priority, 100, 0, 50);
    ASSERT_GT(h, 0);
    // A result of 0 keeps the getter non-negative, so it is never mistaken for an error code;
    // INT32_MIN checks the extreme.
    EXPECT_EQ(TAVRIK_Channel_GetPriority(h), 0);
  }
}

TEST_F(ChannelExports, PositionsConvertMillisecondsAtTheSoundsRate) {
  // 3 s at 22050 Hz, played at twice its rate: milliseconds still count the sound's own.
  const int32_t h = Play(LoadCounting(66150, 22050));
  // Doubling the playback rate leaves every millisecond conversion below at the sound's 22050 Hz.
  ASSERT_EQ(TAVRIK_Channel_SetFrequency(h, 44100), 1);
  ASSERT_EQ(TAVRIK_Channel_Pause(h, 1), 1);
  EXPECT_EQ(TAVRIK_Channel_SetPlayPositionMs(h, 1000), 1);
  // 1000 ms × 22050 / 1000 = 22050 frames.
  EXPECT_EQ(TAVRIK_Channel_GetPlayPosition(h), 22050);
  EXPECT_EQ(TAVRIK_Channel_GetPlayPositionMs(h), 1000);
  EXPECT_EQ(TAVRIK_Channel_SetPlayPosition(h, 33075), 1);
  // 33075 frames × 1000 / 22050 = 1500 ms.
  EXPECT_EQ(TAVRIK_Channel_GetPlayPositionMs(h), 1500);
  EXPECT_EQ(TAVRIK_Channel_SetPlayPositionMs(h, 3000), 1) << "exactly the end is a position";
  // 3000 ms equals the length of 66150 frames, so 3001 is past the end and, like -1, is refused.
  EXPECT_EQ(TAVRIK_Channel_SetPlayPositionMs(h, 3001), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Channel_SetPlayPositionMs(h, -1), TAVRIK_ERROR_INVALID_PARAM);

  // Resumed from a position, the voice plays the sound from that frame on.
  ASSERT_EQ(TAVRIK_Channel_SetPlayPositionMs(h, 500), 1);
  ASSERT_EQ(TAVRIK_Channel_SetFrequency(h, 22050), 1);
  ASSERT_EQ(TAVRIK_Channel_Pause(h, 0), 1);
  // The render driver mixes at 44100 Hz: each frame of the 22050 Hz sound is
  // heard twice, more or less, so the first frame heard is the one asked for.
  const Stereo out = RenderStereo(441);
  EXPECT_EQ(out.left[0], CountingSample(11025));
  const int32_t position = TAVRIK_Channel_GetPlayPosition(h);
  // From 11025 the voice should have moved about 220.5 frames; the 200 to 230 window gives the
  // resampler's step some slack.
  EXPECT_GE(position, 11025 + 200);
  EXPECT_LE(position, 11025 + 230);
}

TEST_F(ChannelExports, APositionPastTheEndEndsAStreamInsteadOfPlayingSilenceForEver) {
  // 60000 frames is above the 17640-frame limit for a static buffer, so the voice streams.
  const int32_t h = Play(LoadCounting(60000));  // a streaming voice
  EXPECT_EQ(TAVRIK_Channel_SetPlayPosition(h, 70000), 1) << "not held to the length";
  // 3 × 8820 + 2000 = 28460 frames, rendered from a position that lies past the end.
  RenderStereo(3 * 8820 + 2000);
  EXPECT_EQ(TAVRIK_Channel_Status(h), 0);
}

TEST_F(ChannelExports, FragmentsInFramesAndMilliseconds) {
  const int32_t h = Play(LoadCounting(44100), /*start=*/0, /*loop=*/1);
  // The ends are given in reverse; the getter shows they are stored in order, from 100 to 200.
  EXPECT_EQ(TAVRIK_Channel_SetFragment(h, 200, 100), 1);
  int32_t start = -1, end = -1;
  size_t mark = Mark();
  EXPECT_EQ(TAVRIK_Channel_GetFragment(h, &start, &end), 1);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(end, 200);
  char header[96];
  // The header logs the handle and the addresses of both out pointers in hex, so the expected line
  // is built from the real addresses.
  std::snprintf(header, sizeof header, "TAVRIK_Channel_GetFragment(0x%X, 0x%llX, 0x%llX)", static_cast<unsigned>(h),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&start)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&end)));
  EXPECT_EQ(LinesSince(mark), (std::vector<std::string>{header, "\t\t[out]*Start = 100", "\t\t[out]*End = 200"}));

  // Only the pointer given is written and logged.
  end = -1;
  mark = Mark();
  // Start is null, so only End is written and only its line is logged.
  EXPECT_EQ(TAVRIK_Channel_GetFragmentMs(h, nullptr, &end), 1);
  // 200 × 1000 / 44100 ≈ 4.53 ms, truncated to 4.
  EXPECT_EQ(end, 4) << "200 frames at 44100 Hz";
  EXPECT_EQ(LinesSince(mark).back(), "\t\t[out]*End = 4");

  // Again given in reverse. 250 ms × 44.1 = 11025 frames and 500 ms gives 22050, and both convert
  // back to exactly 250 and 500.
  EXPECT_EQ(TAVRIK_Channel_SetFragmentMs(h, 500, 250), 1);
  EXPECT_EQ(TAVRIK_Channel_GetFragment(h, &start, &end), 1);
  EXPECT_EQ(start, 11025);
  EXPECT_EQ(end, 22050);
  EXPECT_EQ(TAVRIK_Channel_GetFragmentMs(h, &start, &end), 1);
  EXPECT_EQ(start, 250);
  EXPECT_EQ(end, 500);

  // Ends past the length are cut to it; both past it leave nothing to play.
  EXPECT_EQ(TAVRIK_Channel_SetFragment(h, 40000, 50000), 1);
  EXPECT_EQ(TAVRIK_Channel_GetFragment(h, &start, &end), 1);
  EXPECT_EQ(end, 44100);
  // With both ends past 44100 the range is empty; the refusal comes after the lookup, hence
  // SET_CHANNEL_PARAM rather than INVALID_PARAM.
  EXPECT_EQ(TAVRIK_Channel_SetFragment(h, 50000, 60000), TAVRIK_ERROR_SET_CHANNEL_PARAM);

  // A looping voice plays its range over and over.
  ASSERT_EQ(TAVRIK_Channel_SetFragment(h, 1000, 1100), 1);
  ASSERT_EQ(TAVRIK_Channel_Start(h), 1);
  const Stereo out = RenderStereo(1000);
  size_t wrong = 0;
  // Output frame i must be frame 1000 + i % 100, so 1000 output frames make ten clean passes with
  // frame 1100 never heard.
  for (size_t i = 0; i < out.left.size(); ++i)
    if (out.left[i] != CountingSample(1000 + static_cast<uint32_t>(i % 100))) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(ChannelExports, LoopChangesOnStaticAndStreamingVoices) {
  struct Case {
    const char* what;
    uint32_t frames;  // below 17640 a static buffer, else a streaming one
  };
  // 3000 frames stays under the 17640 limit, while 30000 goes over it.
  for (const Case c : {Case{"static", 3000}, Case{"streaming", 30000}}) {
    SCOPED_TRACE(c.what);
    const int32_t h = Play(LoadCounting(c.frames));
    ASSERT_EQ(TAVRIK_Channel_SetLoop(h, 1), 1);
    EXPECT_EQ(TAVRIK_Channel_GetLoop(h), 1);
    // Two full lengths plus 500 frames; output frame i must be frame i % frames, so for the static
    // case output frame 3000 is frame 0 again.
    const Stereo looped = RenderStereo(c.frames * 2 + 500);
    size_t wrong = 0;
    for (size_t i = 0; i < looped.left.size(); ++i)
      if (looped.left[i] != CountingSample(static_cast<uint32_t>(i % c.frames))) ++wrong;
    EXPECT_EQ(wrong, 0u) << "looped without a gap";
    EXPECT_EQ(TAVRIK_Channel_Status(h), 1);

    ASSERT_EQ(TAVRIK_Channel_SetLoop(h, 0), 1);
    EXPECT_EQ(TAVRIK_Channel_GetLoop(h), 0);
    // This renders a whole length plus twice the 17640 limit, more than can remain of the sound
    // after the loop is removed.
    RenderStereo(c.frames + 2 * 17640);
    EXPECT_EQ(TAVRIK_Channel_Status(h), 0) << "ended once the loop was taken away";
  }

  // A paused voice plays after a loop change; a prepared one stays prepared.
  const int32_t sample = LoadCounting(1000);
  const int32_t paused = Play(sample);
  ASSERT_EQ(TAVRIK_Channel_Pause(paused, 1), 1);
  const int32_t prepared = Play(sample, 0);
  // Setting the loop on a paused voice sets it playing (status 1), while the prepared voice is
  // left at 3.
  EXPECT_EQ(TAVRIK_Channel_SetLoop(paused, 1), 1);
  EXPECT_EQ(TAVRIK_Channel_SetLoop(prepared, 1), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(paused), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(prepared), 3);
}

// Written by CountingWorker on each call, so the test can see how often it ran and with what
// arguments.
int32_t workerCalls = 0;
int32_t workerHandle = 0;
int32_t workerParam = 0;
// Records the call and its arguments, then returns 1.
int32_t CountingWorker(int32_t channel, int32_t param) {
  ++workerCalls;
  workerHandle = channel;
  workerParam = param;
  return 1;
}

// The voice is only prepared, and its worker still runs on a pass.
TEST_F(ChannelExports, WorkersAreInstalledRemovedAndLoggedWithTheirAddress) {
  const int32_t h = Play(LoadCounting(1000), 0);
  workerCalls = 0;
  // With a worker given, an interval of 0 or below is refused after the handle is found.
  EXPECT_EQ(TAVRIK_Channel_SetWorker(h, CountingWorker, 0, 0), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_Channel_SetWorker(h, CountingWorker, 0, -5), TAVRIK_ERROR_INVALID_PARAM)
      << "a negative interval would be a worker never called";
  const size_t mark = Mark();
  // The arguments are a parameter of 42 passed to each call and an interval of 10 ms.
  EXPECT_EQ(TAVRIK_Channel_SetWorker(h, CountingWorker, 42, 10), 1);
  char header[96];
  std::snprintf(header, sizeof header, "TAVRIK_Channel_SetWorker(0x%X, 0x%llX)", static_cast<unsigned>(h),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&CountingWorker)));
  // The log is a single line with the handle and the worker's address; no parameter, interval or
  // result line follows.
  EXPECT_EQ(LinesSince(mark), std::vector<std::string>{header});

  // 11 ms is more than the 10 ms interval, so the next pass calls the worker once, with h and 42.
  clockMilliseconds += 11;
  Pass();
  EXPECT_EQ(workerCalls, 1);
  EXPECT_EQ(workerHandle, h);
  EXPECT_EQ(workerParam, 42);
  // Only 5 ms have passed since the last call, under the interval, so the count stays at 1.
  clockMilliseconds += 5;
  Pass();
  EXPECT_EQ(workerCalls, 1) << "not before its interval has passed";

  // A null worker removes it; with no worker the interval of 0 is not refused.
  EXPECT_EQ(TAVRIK_Channel_SetWorker(h, nullptr, 7, 0), 1);
  clockMilliseconds += 100;
  Pass();
  EXPECT_EQ(workerCalls, 1) << "removed";
}

TEST_F(ChannelExports, GroupCallsActOnEveryVoiceOfTheGroupAndNoOther) {
  const int32_t sample = LoadCounting(1000);
  // The fourth argument here is the group: a and b go to group 1 and other to group 2.
  const int32_t a = Play(sample, 1, 0, 1);
  const int32_t b = Play(sample, 1, 0, 1);
  const int32_t other = Play(sample, 1, 0, 2);
  EXPECT_EQ(TAVRIK_ChannelGroup_SetVolume(1, 50), 1);
  EXPECT_EQ(TAVRIK_ChannelGroup_SetFrequency(1, 22050), 1);
  for (int32_t h : {a, b}) {
    EXPECT_EQ(TAVRIK_Channel_GetVolume(h), 50);
    EXPECT_EQ(TAVRIK_Channel_GetFrequency(h), 22050);
  }
  EXPECT_EQ(TAVRIK_Channel_GetVolume(other), 100);
  // Other keeps full volume and the sound's own 44100 Hz.
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(other), 44100);

  EXPECT_EQ(TAVRIK_ChannelGroup_Pause(1, 1), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(a), 2);
  EXPECT_EQ(TAVRIK_Channel_Status(b), 2);
  EXPECT_EQ(TAVRIK_Channel_Status(other), 1);
  EXPECT_EQ(TAVRIK_ChannelGroup_Pause(1, 0), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(a), 1);

  EXPECT_EQ(TAVRIK_ChannelGroup_Stop(1), 1);
  // As with Stop, the voices are freed by the next pass, not by the call itself.
  Pass();
  EXPECT_EQ(TAVRIK_Channel_Status(a), 0);
  EXPECT_EQ(TAVRIK_Channel_Status(b), 0);
  EXPECT_EQ(TAVRIK_Channel_Status(other), 1);
}

TEST_F(ChannelExports, ARefusedDeviceCallIsReportedWithTheCodeOfTheSetterOrGetter) {
  const int32_t h = Play(LoadCounting(1000));
  // Without its buffer (as after a failed rebuild) every device call of the
  // voice fails; the voice is still found until the update thread clears it.
  {
    // The voice's buffer is dropped under the engine mutex, so the change does not race other
    // users of the engine state.
    std::lock_guard lock(engine::EngineMutex());
    engine::VoiceDropBuffer(E(), SlotOf(static_cast<uint32_t>(h)));
  }
  // Receives the one fragment end asked for; the read is served even though the buffer is gone.
  int32_t start = 0;
  const struct {
    Call call;
    int32_t expected;
  } cases[] = {
      {[&] { return TAVRIK_Channel_SetVolume(h, 10); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_GetVolume(h); }, TAVRIK_ERROR_GET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_SetFrequency(h, 8000); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_GetFrequency(h); }, TAVRIK_ERROR_GET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_SetPan(h, 10); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_GetPan(h); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_Pause(h, 1); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_Stop(h); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_SetPlayPosition(h, 10); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_SetFragment(h, 10, 20); }, TAVRIK_ERROR_SET_CHANNEL_PARAM},
      {[&] { return TAVRIK_Channel_GetFragment(h, &start, nullptr); }, 1},
      {[&] { return TAVRIK_ChannelGroup_SetVolume(0, 10); }, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected);
  // A pass is what finds the voice without its buffer and frees it.
  Pass();
  EXPECT_EQ(TAVRIK_Channel_Status(h), 0) << "cleared by the update thread";
}

}  // namespace
}  // namespace tavrik::testing
