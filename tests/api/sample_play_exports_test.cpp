// The eight plays, TAVRIK_Sample_Pause and TAVRIK_Sample_Stop on the
// render-on-demand driver: results, log lines, defaults of the short forms,
// group choice, and the rendered output.
#include <functional>
#include <map>
#include <set>

#include "voice_export_fixture.h"

namespace tavrik::testing {
namespace {

// Fixture helpers that build the log text the tests expect and read back which sample a voice was
// made from.
class SamplePlayExports : public VoiceExportTest {
 protected:
  // Formats the handle in uppercase hex with no padding, after two tabs. For example, 0x10001
  // gives "\t\tresult = 0x10001". At most 21 characters result, so the 48-byte buffer always fits.
  static std::string HandleLine(int32_t handle) {
    char line[48];
    std::snprintf(line, sizeof line, "\t\tresult = 0x%X", static_cast<unsigned>(handle));
    return line;
  }
  // Prints an address the same way the expected log lines show pointer arguments. That way the
  // expected text for the 3D plays can embed the real addresses of the local vectors.
  static std::string Hex(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
  }
  // Looks up the voice's slot by its channel handle and returns the sample handle stored there.
  // Tests use it to see which sample a play, or a group play, actually used.
  uint32_t SampleOfVoice(int32_t channel) { return Slot(static_cast<uint32_t>(channel)).sample; }
};

// Each play must log its call line, then one line per component of each non-null vector, then the
// result line carrying the new handle. The sample is the first load, so the log shows it as
// 0x10000. The group plays name group 0, which must yield this same sample, as the SampleOfVoice
// check demands.
TEST_F(SamplePlayExports, PlaysLogTheirCallAndTheNewHandle) {
  const int32_t sample = LoadCounting(1000);
  const Vector3 position{1.0f, 2.0f, 3.0f};
  const Vector3 velocity{-1.0f, 0.0f, 0.5f};
  struct Case {
    std::function<int32_t()> play;
    std::vector<std::string> lines;  // before the result line
  };
  // Components are logged with six decimals, Position before Velocity. A null Velocity adds no
  // lines, so Play3D and SampleGroup_Play3DEx expect only the first three.
  const std::vector<std::string> vectorLines = {
      "\t\t[in]Position->x = 1.000000", "\t\t[in]Position->y = 2.000000",  "\t\t[in]Position->z = 3.000000",
      "\t\t[in]Velocity->x = -1.000000", "\t\t[in]Velocity->y = 0.000000", "\t\t[in]Velocity->z = 0.500000"};
  const Case cases[] = {
      {[&] { return TAVRIK_Sample_Play(sample, 1, 4, 0); }, {"TAVRIK_Sample_Play(0x10000, 1, 4, 0)"}},
      {[&] { return TAVRIK_Sample_PlayEx(sample, 0, 4, 1, 5, 60, 22050, 30); },
       {"TAVRIK_Sample_PlayEx(0x10000, 0, 4, 1, 5, 60, 22050, 30)"}},
      {[&] { return TAVRIK_Sample_Play3D(sample, 0, 2, 1, &position, nullptr); },
       {"TAVRIK_Sample_Play3D(0x10000, 0, 2, 1, " + Hex(&position) + ", 0x0)", vectorLines[0], vectorLines[1],
        vectorLines[2]}},
      {[&] { return TAVRIK_Sample_Play3DEx(sample, 0, 2, 1, &position, &velocity, 3, 80, 11025, 2.5f, 50.0f); },
       {"TAVRIK_Sample_Play3DEx(0x10000, 0, 2, 1, " + Hex(&position) + ", " + Hex(&velocity) +
            ", 3, 80, 11025, 2.500000, 50.000000)",
        vectorLines[0], vectorLines[1], vectorLines[2], vectorLines[3], vectorLines[4], vectorLines[5]}},
      {[&] { return TAVRIK_SampleGroup_Play(0, 0, 1, 1); }, {"TAVRIK_SampleGroup_Play(0x0, 0, 1, 1)"}},
      {[&] { return TAVRIK_SampleGroup_PlayEx(0, 0, 1, 1, 0, 100, 0, 50); },
       {"TAVRIK_SampleGroup_PlayEx(0x0, 0, 1, 1, 0, 100, 0, 50)"}},
      {[&] { return TAVRIK_SampleGroup_Play3D(0, 0, 1, 1, &position, &velocity); },
       {"TAVRIK_SampleGroup_Play3D(0x0, 0, 1, 1, " + Hex(&position) + ", " + Hex(&velocity) + ")", vectorLines[0],
        vectorLines[1], vectorLines[2], vectorLines[3], vectorLines[4], vectorLines[5]}},
      {[&] { return TAVRIK_SampleGroup_Play3DEx(0, 0, 1, 1, &position, nullptr, 0, 100, 0, 1.0f, 100.0f); },
       {"TAVRIK_SampleGroup_Play3DEx(0x0, 0, 1, 1, " + Hex(&position) + ", 0x0, 0, 100, 0, 1.000000, 100.000000)",
        vectorLines[0], vectorLines[1], vectorLines[2]}},
  };
  // Voices from earlier cases stay alive, so each case adds one more voice rather than starting
  // from none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    // Marking before the call limits the comparison to this call's own lines.
    const size_t mark = Mark();
    const int32_t channel = c.play();
    ASSERT_GT(channel, 0);
    std::vector<std::string> expected = c.lines;
    expected.push_back(HandleLine(channel));
    EXPECT_EQ(LinesSince(mark), expected);
    EXPECT_EQ(SampleOfVoice(channel), static_cast<uint32_t>(sample));
    // A nonzero status confirms the handle names a live voice, not just a positive number.
    EXPECT_NE(TAVRIK_Channel_Status(channel), 0);
  }
}

// Each failing play must return its error code and end its log with that error's name. The prefix
// differs by form: Sample_PlayEx reports on a "result" line, while SampleGroup_PlayEx uses
// "error".
TEST_F(SamplePlayExports, FailuresAreTheErrorsOfChannelCreation) {
  const int32_t sample = LoadCounting(1000);  // defaults: MaxDist 1e9
  const Vector3 near{0.0f, 0.0f, 1.0f};
  // Near is 1 unit away and far is 2000, beyond the MaxDist of 1000 passed to the 3DEx cases.
  const Vector3 far{0.0f, 0.0f, 2000.0f};
  struct Case {
    const char* what;
    std::function<int32_t()> play;
    int32_t expected;
    const char* errorPrefix;
  };
  // Handle 0x50000 is never loaded and group 77 has no members, so both stand for a missing
  // sample.
  const Case cases[] = {
      {"no such sample", [] { return TAVRIK_Sample_Play(0x50000, 0, 0, 1); }, TAVRIK_ERROR_SAMPLE_BAD, "error"},
      {"Ex names its error on a result line", [] { return TAVRIK_Sample_PlayEx(0x50000, 0, 0, 1, 0, 100, 0, 50); },
       TAVRIK_ERROR_SAMPLE_BAD, "result"},
      {"empty group", [] { return TAVRIK_SampleGroup_Play(77, 0, 0, 1); }, TAVRIK_ERROR_SAMPLE_BAD, "error"},
      {"empty group, Ex", [] { return TAVRIK_SampleGroup_PlayEx(77, 0, 0, 1, 0, 100, 0, 50); },
       TAVRIK_ERROR_SAMPLE_BAD, "error"},
      {"empty group, 3D", [&] { return TAVRIK_SampleGroup_Play3D(77, 0, 0, 1, &near, nullptr); },
       TAVRIK_ERROR_SAMPLE_BAD, "error"},
      {"beyond MaxDist", [&] { return TAVRIK_Sample_Play3DEx(sample, 0, 0, 1, &far, nullptr, 0, 100, 0, 1, 1000); },
       TAVRIK_ERROR_CREATE_CHANNEL, "error"},
      // The distance is measured before the sample is looked up.
      {"beyond MaxDist, no sample",
       [&] { return TAVRIK_Sample_Play3DEx(0x50000, 0, 0, 1, &far, nullptr, 0, 100, 0, 1, 1000); },
       TAVRIK_ERROR_CREATE_CHANNEL, "error"},
      // A missing position is never read, nor taken for the origin.
      {"no position", [&] { return TAVRIK_Sample_Play3D(sample, 0, 0, 1, nullptr, nullptr); },
       TAVRIK_ERROR_INVALID_PARAM, "error"},
      {"no position, Ex", [&] { return TAVRIK_Sample_Play3DEx(sample, 0, 0, 1, nullptr, &near, 0, 100, 0, 1, 1000); },
       TAVRIK_ERROR_INVALID_PARAM, "error"},
      {"no position, group", [&] { return TAVRIK_SampleGroup_Play3D(0, 0, 0, 1, nullptr, nullptr); },
       TAVRIK_ERROR_INVALID_PARAM, "error"},
      {"pan the device refuses", [&] { return TAVRIK_Sample_PlayEx(sample, 0, 0, 1, 0, 100, 0, -1); },
       TAVRIK_ERROR_SET_CHANNEL_PARAM, "result"},
      {"frequency the device refuses", [&] { return TAVRIK_Sample_PlayEx(sample, 0, 0, 1, 0, 100, 50, 50); },
       TAVRIK_ERROR_SET_CHANNEL_PARAM, "result"},
  };
  // Only error codes are expected here, so if any case leaked a voice, the count below would catch
  // it at that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t mark = Mark();
    EXPECT_EQ(c.play(), c.expected);
    // Calling back() needs at least one logged line, so every failing call must still log.
    EXPECT_EQ(LinesSince(mark).back(), std::string("\t\t") + c.errorPrefix + " = " + api::ErrorName(c.expected));
    ChannelsInfo info{};
    ASSERT_EQ(TAVRIK_GetChannelsInfo(&info), 1);
    // The four counters together cover playing and prepared voices, both 2D and 3D. Even the
    // refused pan and frequency cases must leave none behind.
    EXPECT_EQ(info.Play + info.Play3D + info.Prepare + info.Prepare3D, 0) << "a failed play leaves no voice";
  }
}

TEST_F(SamplePlayExports, ShortFormsTakeTheSamplesDefaults) {
  // The getters below show the field order: group 0, priority 7, frequency 22050, volume 30, pan
  // 20, MinDist 2, MaxDist 500.
  const SampleDefault defaults{0, 7, 22050, 30, 20, 2.0f, 500.0f};
  const int32_t sample = LoadCounting(1000, 44100, &defaults);
  const int32_t h = TAVRIK_Sample_Play(sample, 0, 0, 1);
  ASSERT_GT(h, 0);
  EXPECT_EQ(TAVRIK_Channel_GetVolume(h), 30);
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(h), 22050);
  EXPECT_EQ(TAVRIK_Channel_GetPan(h), 20);
  EXPECT_EQ(TAVRIK_Channel_GetPriority(h), 7);
  // PlayEx with volume 30 must reach the same hundredths of a dB as the default volume 30 did.
  // That ties both forms to one conversion.
  const int32_t ex = TAVRIK_Sample_PlayEx(sample, 0, 0, 1, 0, 30, 0, 50);
  EXPECT_EQ(Slot(static_cast<uint32_t>(ex)).settings.volumeHundredthsDb,
            Slot(static_cast<uint32_t>(h)).settings.volumeHundredthsDb);
  // Frequency 0 in the Ex form gives the file's own 44100, not the 22050 default.
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(ex), 44100) << "the Ex forms read no defaults";

  const Vector3 position{0.0f, 0.0f, 100.0f};
  const int32_t h3D = TAVRIK_Sample_Play3D(sample, 0, 0, 1, &position, nullptr);
  ASSERT_GT(h3D, 0);
  // Play3D takes no distances, so MinDist and MaxDist in the slot can only have come from the
  // defaults.
  const platform::DS3DBUFFER& placed = Slot(static_cast<uint32_t>(h3D)).settings.parameters3D;
  EXPECT_EQ(placed.flMinDistance, 2.0f);
  EXPECT_EQ(placed.flMaxDistance, 500.0f);
  EXPECT_EQ(placed.vPosition.z, 100.0f);
  EXPECT_EQ(TAVRIK_Channel_GetVolume(h3D), 30);
  EXPECT_EQ(TAVRIK_Channel_GetFrequency(h3D), 22050);

  // The default MaxDist refuses a voice beyond it.
  const Vector3 beyond{0.0f, 0.0f, 501.0f};
  // 501 lies one unit past the default MaxDist of 500.
  EXPECT_EQ(TAVRIK_Sample_Play3D(sample, 0, 0, 1, &beyond, nullptr), TAVRIK_ERROR_CREATE_CHANNEL);

  // Distances whose squares overflow a float are measured all the same.
  const Vector3 remote{3e19f, 0.0f, -4e19f};  // 5e19 units away
  EXPECT_GT(TAVRIK_Sample_Play3DEx(sample, 0, 0, 1, &remote, nullptr, 0, 100, 0, 1.0f, 6e19f), 0);
  EXPECT_EQ(TAVRIK_Sample_Play3DEx(sample, 0, 0, 1, &remote, nullptr, 0, 100, 0, 1.0f, 4e19f),
            TAVRIK_ERROR_CREATE_CHANNEL);
}

TEST_F(SamplePlayExports, GroupPlaysChooseAmongTheMembersAndTakeTheChosenOnesDefaults) {
  // Three members of group 9, each with its own volume; one sample outside it.
  std::map<uint32_t, int32_t> volumeOf;
  // Every member gets pan 50 but its own volume, so a voice's volume shows which member's defaults
  // it took.
  for (int32_t volume : {10, 20, 30}) {
    const SampleDefault defaults{9, 0, 0, volume, 50, 1.0f, 1000.0f};
    volumeOf[static_cast<uint32_t>(LoadCounting(1000, 44100, &defaults))] = volume;
  }
  const int32_t outsider = LoadCounting(1000);
  const Vector3 position{0.0f, 0.0f, 1.0f};

  std::set<uint32_t> chosen;
  // Plays alternate between the 2D and 3D group forms, and each voice is stopped before the next
  // play.
  for (int i = 0; i < 60; ++i) {
    const int32_t h = i % 2 == 0 ? TAVRIK_SampleGroup_Play(9, 0, 0, 1) : TAVRIK_SampleGroup_Play3D(9, 0, 0, 1, &position, nullptr);
    ASSERT_GT(h, 0);
    const uint32_t member = SampleOfVoice(h);
    ASSERT_EQ(volumeOf.count(member), 1u) << "not a member: " << member;
    EXPECT_EQ(TAVRIK_Channel_GetVolume(h), volumeOf[member]) << "the chosen member's own defaults";
    chosen.insert(member);
    TAVRIK_Channel_Stop(h);
    Pass();
  }
  // Whatever the method of choosing, all three members must turn up within 60 plays, and the
  // outsider never.
  EXPECT_EQ(chosen.size(), 3u) << "every member is chosen in 60 plays";
  EXPECT_EQ(chosen.count(static_cast<uint32_t>(outsider)), 0u);

  // A voice of a group keeps its member's handle: stopping that sample stops it.
  const int32_t h = TAVRIK_SampleGroup_PlayEx(9, 0, 0, 1, 0, 100, 0, 50);
  ASSERT_GT(h, 0);
  // Stopping the member's handle must return 1 and end the group voice. Afterwards its status
  // reads TAVRIK_ERROR_UNKNOWN.
  EXPECT_EQ(TAVRIK_Sample_Stop(static_cast<int32_t>(SampleOfVoice(h))), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(h), TAVRIK_ERROR_UNKNOWN) << "stopped";
}

TEST_F(SamplePlayExports, PauseAndStopActOnlyOnVoicesOfThatSampleHandle) {
  const int32_t a = LoadCounting(1000);
  // A second load of the same name: a new handle sharing the sound.
  const int32_t b = TAVRIK_Sample_LoadFile("sound0.wav", 0, nullptr);
  ASSERT_GT(b, 0);
  ASSERT_NE(a, b);
  // Play(a, 0) gives a voice reported below as status 3, unlike the status 1 of a playing voice.
  const int32_t a1 = Play(a), a2 = Play(a), b1 = Play(b);
  const int32_t aPrepared = Play(a, 0);

  size_t mark = Mark();
  // Argument 0 resumes and 1 pauses. Resuming voices that are already playing still returns 1 and
  // logs only the call.
  EXPECT_EQ(TAVRIK_Sample_Pause(a, 0), 1) << "resuming voices that play changes nothing";
  EXPECT_EQ(LinesSince(mark), std::vector<std::string>{"TAVRIK_Sample_Pause(0x10000, 0)"});
  EXPECT_EQ(TAVRIK_Sample_Pause(a, 1), 1);
  // Status 2 marks the paused voices; b1 keeps 1 because it belongs to handle b.
  EXPECT_EQ(TAVRIK_Channel_Status(a1), 2);
  EXPECT_EQ(TAVRIK_Channel_Status(a2), 2);
  EXPECT_EQ(TAVRIK_Channel_Status(aPrepared), 3) << "only playing voices pause";
  EXPECT_EQ(TAVRIK_Channel_Status(b1), 1);
  EXPECT_EQ(TAVRIK_Sample_Pause(a, 0), 1);
  EXPECT_EQ(TAVRIK_Channel_Status(a1), 1);

  mark = Mark();
  EXPECT_EQ(TAVRIK_Sample_Stop(a), 1);
  EXPECT_EQ(LinesSince(mark), std::vector<std::string>{"TAVRIK_Sample_Stop(0x10000)"});
  // The checks for status 0 come only after Pass has run.
  Pass();
  for (int32_t h : {a1, a2, aPrepared}) EXPECT_EQ(TAVRIK_Channel_Status(h), 0);
  EXPECT_EQ(TAVRIK_Channel_Status(b1), 1) << "a voice of another handle on the same file plays on";
  // A handle with no voices, loaded or not, still returns 1.
  EXPECT_EQ(TAVRIK_Sample_Stop(0x70000), 1) << "no voice matched";
}

TEST_F(SamplePlayExports, ThePlayedWaveFileIsWhatComesOutAtUnityGainAndCentrePan) {
  struct Case {
    const char* what;
    uint16_t channels;
    uint32_t frames;
  };
  // Cases copy the small struct. The frame counts differ by a factor of ten between the static and
  // streaming labels.
  for (const Case c : {Case{"static stereo", 2, 5000}, Case{"streaming stereo", 2, 50000},
                       Case{"streaming mono", 1, 30000}}) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> samples(size_t{c.frames} * c.channels);
    // This linear congruential step keeps the high 16 bits. The fixed seed makes the noise, and
    // any failing frame, the same on every run.
    uint32_t seed = 12345;
    for (int16_t& s : samples) {
      seed = seed * 1103515245u + 12345u;
      s = static_cast<int16_t>(seed >> 16);
    }
    const int32_t h = Play(LoadSamples(samples, c.channels));
    const Stereo out = RenderStereo(c.frames + 500);
    size_t wrong = 0;
    for (uint32_t f = 0; f < c.frames; ++f) {
      const int16_t left = samples[size_t{f} * c.channels];
      // For mono, channels minus one is 0, so both sides must equal the one sample. For stereo,
      // the right side is the odd index.
      const int16_t right = samples[size_t{f} * c.channels + c.channels - 1];
      if (out.left[f] != left || out.right[f] != right) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The 500 extra frames must be silent, which shows the voice stops at its last frame rather
    // than repeating or running on. Only the left side is checked there.
    for (uint32_t f = c.frames; f < c.frames + 500; ++f) ASSERT_EQ(out.left[f], 0) << "silence after the end at " << f;
    TAVRIK_Channel_Stop(h);
    Pass();
  }
}

// Root mean square over the samples from "from" to "from + count". The caller must keep that range
// inside the vector, and a count of 0 divides by zero.
double RmsOf(const std::vector<int16_t>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / count);
}

TEST_F(SamplePlayExports, VolumeFiftyPercentIs25Point96DecibelsDown) {
  std::vector<int16_t> sine(44100);
  // A 441 Hz sine at 44100 Hz repeats every 100 samples, with amplitude 20000.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<int16_t>(20000 * std::sin(i * 2 * M_PI * 441 / 44100));
  const int32_t sample = LoadSamples(sine);
  // Arguments six to eight are volume, frequency and pan, as in the defaults test. Here that means
  // full volume, the file's rate and the centre.
  const int32_t full = TAVRIK_Sample_PlayEx(sample, 1, 0, 1, 0, 100, 0, 50);
  const double fullRms = RmsOf(RenderStereo(4410).left, 0, 4410);
  ASSERT_EQ(TAVRIK_Channel_Stop(full), 1);
  Pass();

  const int32_t half = TAVRIK_Sample_PlayEx(sample, 1, 0, 1, 0, 50, 0, 50);
  const double halfRms = RmsOf(RenderStereo(4410).left, 0, 4410);
  // -25.96 dB means the half-volume RMS is about 0.0504 of the full one.
  EXPECT_NEAR(20 * std::log10(halfRms / fullRms), -25.96, 0.02);

  // The same through the setter, on a voice that plays.
  ASSERT_EQ(TAVRIK_Channel_SetVolume(half, 100), 1);
  // The first 441 frames after the change are left out, so the level is measured only once the new
  // volume has had that long to take effect.
  const double restored = RmsOf(RenderStereo(4410 + 441).left, 441, 4410);
  EXPECT_NEAR(20 * std::log10(restored / fullRms), 0.0, 0.02);
  ASSERT_EQ(TAVRIK_Channel_SetVolume(half, 50), 1);
  const double lowered = RmsOf(RenderStereo(4410 + 441).left, 441, 4410);
  EXPECT_NEAR(20 * std::log10(lowered / fullRms), -25.96, 0.02);
}

}  // namespace
}  // namespace tavrik::testing
