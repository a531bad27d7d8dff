// What a room and the EAX values of a voice sound like, measured from the
// render-on-demand driver: reverb decay (Schroeder's backward-integrated
// energy), the timing of reflections and tail, wet against dry levels, the
// paths obstruction, occlusion and exclusion act on, every environment in
// every version, and parameter changes without steps.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "mixer/eax_environments.h"
#include "mixer/eax_properties.h"
#include "mixer/listener_reverb.h"
#include "mixer/voice_eax_path.h"
#include "platform/mixer_device.h"
#include "render_fixture.h"
#include "vector_form_fixture.h"

namespace tavrik::platform::testing {
namespace {

// Every device here is opened at this rate; seconds and frames convert through it.
constexpr double kRateHz = 48000.0;

// Energy ratio to decibels: a ratio of 0.5 gives about -3.01 dB.
double Db(double energyRatio) { return 10.0 * std::log10(energyRatio); }

// Per-frame energy of both channels.
std::vector<double> FrameEnergy(const StereoFrames& out) {
  std::vector<double> e(out.left.size());
  // Squares are taken in double so long sums of small float samples keep their precision.
  for (size_t i = 0; i < e.size(); ++i) e[i] = double{out.left[i]} * out.left[i] + double{out.right[i]} * out.right[i];
  return e;
}

// Both bounds are clamped to the vector, so a range starting past the end sums to 0.
double Sum(const std::vector<double>& v, size_t from = 0, size_t to = SIZE_MAX) {
  return std::accumulate(v.begin() + std::min(from, v.size()), v.begin() + std::min(to, v.size()), 0.0);
}

// T60 from Schroeder's energy decay curve, by a straight-line fit between
// fromDb and toDb below its start.
double SchroederT60(const std::vector<double>& energy, size_t start, double fromDb, double toDb) {
  // curve[k] holds the energy from frame start + k to the end, filled back to front; start must be
  // below energy.size().
  std::vector<double> curve(energy.size() - start);
  double tail = 0.0;
  for (size_t i = energy.size(); i-- > start;) curve[i - start] = (tail += energy[i]);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (size_t i = 0; i < curve.size(); ++i) {
    // Normalised to the total at start, so the curve begins at 0 dB and only falls.
    const double db = Db(curve[i] / curve[0]);
    // Points above fromDb are skipped and the loop stops at the first one below toDb, so the fit
    // covers only the span between them.
    if (db > fromDb) continue;
    if (db < toDb) break;
    sx += i;
    sy += db;
    sxx += double(i) * i;
    sxy += i * db;
    ++n;
  }
  // Least-squares slope of dB against frame index.
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // dB per frame
  // A slope of -60 dB per 48000 frames, -0.00125 dB per frame, gives a T60 of 1 s.
  return -60.0 / slope / kRateHz;
}

// RBJ constant-peak band-pass, a third of an octave wide.
std::vector<float> BandPass(const std::vector<float>& x, double centreHz) {
  // With Q = 4.32 the band is about a third of an octave wide; the peak gain is 0 dB and b1 is
  // zero, so it is left out of the difference equation.
  const double w = 2.0 * M_PI * centreHz / kRateHz;
  const double alpha = std::sin(w) / (2.0 * 4.32);
  const double a0 = 1.0 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  std::vector<float> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // Direct form I, kept in double to avoid drift in the feedback terms.
    const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x[i];
    y2 = y1;
    y1 = v;
    y[i] = static_cast<float>(v);
  }
  return y;
}

// The threshold of 1.5 steps of a 16-bit sample counts one-step noise as silence; returns the
// frame count when nothing is louder.
size_t FirstSound(const StereoFrames& out) {
  for (size_t i = 0; i < out.left.size(); ++i)
    if (std::fabs(out.left[i]) > 1.5f / 32768 || std::fabs(out.right[i]) > 1.5f / 32768) return i;
  return out.left.size();
}

// A room with nothing but a tail: no reflections, flat decay, no echo or
// modulation, nothing scaled or limited.
EaxListener3 PlainTail(float decaySeconds) {
  EaxListener3 room = EaxEnvironment(0);
  // Room and roomHF at 0 leave the wet path unattenuated, and reflections at -10000 mB silence the
  // early reflections.
  room.room = 0;
  room.roomHF = 0;
  room.decayTime = decaySeconds;
  room.decayHFRatio = 1.0f;
  room.reflections = -10000;
  room.reverb = 0;
  // Flags 0 keep environment size from scaling anything, as EnvironmentSizeScalesWhatItsFlagsName
  // shows.
  room.flags = 0;
  return room;
}

// Direct at -10000 mB mutes the dry path, leaving only the room.
EaxBuffer3 WetOnly() {
  EaxBuffer3 v = DefaultEaxBuffer();
  v.direct = -10000;
  return v;
}

class EaxRenderTest : public RenderFixture {
 protected:
  // A mono 3D voice at the listener: centred, at full gain, no air between.
  std::shared_ptr<SoundBuffer> PlayVoice(const std::vector<int16_t>& samples, bool loop) {
    // Mono 16-bit at 48 kHz with 3D control; storing its property set is what SetRoom and SetVoice
    // use, so this must come first.
    auto buffer = MakeBuffer(samples, static_cast<uint32_t>(kRateHz), 1, DSBCAPS_CTRL3D);
    voiceSet_ = buffer->QueryPropertySet();
    EXPECT_EQ(buffer->Play(loop ? DSBPLAY_LOOPING : 0), kDsOk);
    return buffer;
  }
  void SetRoom(const EaxListener3& room) {
    // The listener record is set through the voice's set, since it is shared across the device.
    ASSERT_EQ(voiceSet_->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, &room, sizeof(room)), kDsOk);
  }
  void SetVoice(const EaxBuffer3& voice) {
    ASSERT_EQ(voiceSet_->Set(DSPROPSETID_EAX30_BufferProperties, 1, nullptr, 0, &voice, sizeof(voice)), kDsOk);
  }
  // dynamic_cast to a reference throws std::bad_cast if the device is not a MixerDevice.
  Mixer& GetMixer() { return dynamic_cast<MixerDevice&>(*device_).Core()->GetMixer(); }

  static std::vector<int16_t> Impulse(int16_t value) {
    std::vector<int16_t> s(64, 0);
    s[0] = value;
    return s;
  }

  // Renders an impulse through room and voice values.
  StereoFrames ImpulseResponse(const EaxListener3& room, const EaxBuffer3& voice, double seconds,
                               int16_t value = 32767) {
    // Play, room and voice are all set before Render, so the first rendered frame already has
    // them.
    auto buffer = PlayVoice(Impulse(value), false);
    SetRoom(room);
    SetVoice(voice);
    return Render(static_cast<uint32_t>(seconds * kRateHz));
  }

  std::shared_ptr<PropertySet> voiceSet_;
};

TEST_F(EaxRenderTest, TailDecaysInDecayTime) {
  for (float decay : {0.3f, 1.49f, 4.0f, 10.0f}) {
    SCOPED_TRACE(::testing::Message() << "DecayTime " << decay);
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    // Render length 0.1 + 1.1 × decay: 4.5 s for a decay of 4 s.
    const StereoFrames out = ImpulseResponse(PlainTail(decay), WetOnly(), 0.1 + 1.1 * decay);
    const size_t onset = FirstSound(out);
    // The fit runs from -5 to -35 dB and is extrapolated to 60 dB; 10% tolerance.
    EXPECT_NEAR(SchroederT60(FrameEnergy(out), onset, -5.0, -35.0), decay, 0.1 * decay);
  }
}

TEST_F(EaxRenderTest, HighsDecayInDecayTimeTimesDecayHFRatio) {
  struct Case {
    float decay, hfRatio, hfReference;
  };
  for (const Case c : {Case{2.0f, 0.5f, 5000.0f}, Case{1.0f, 1.8f, 3000.0f}, Case{4.0f, 0.3f, 8000.0f}}) {
    SCOPED_TRACE(::testing::Message() << "DecayTime " << c.decay << " ratio " << c.hfRatio << " at " << c.hfReference);
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    EaxListener3 room = PlainTail(c.decay);
    room.decayHFRatio = c.hfRatio;
    room.hfReference = c.hfReference;
    // Length follows the longer of the two decays: 1.0 × 1.8 gives 0.1 + 1.2 × 1.8 = 2.26 s.
    const StereoFrames out = ImpulseResponse(room, WetOnly(), 0.1 + 1.2 * c.decay * std::max(1.0f, c.hfRatio));
    // Filtering both channels at hfReference isolates how fast the highs decay.
    StereoFrames band{BandPass(out.left, c.hfReference), BandPass(out.right, c.hfReference)};
    const size_t onset = FirstSound(out);
    // For example 2.0 s × 0.5 = 1.0 s.
    const double expected = c.decay * c.hfRatio;
    EXPECT_NEAR(SchroederT60(FrameEnergy(band), onset, -5.0, -25.0), expected, 0.15 * expected);
  }
}

TEST_F(EaxRenderTest, ReflectionsAndTailStartOnTime) {
  struct Case {
    float reflectionsDelay, reverbDelay;
  };
  for (const Case c : {Case{0.007f, 0.011f}, Case{0.3f, 0.1f}, Case{0.0f, 0.0f}, Case{0.05f, 0.002f}}) {
    SCOPED_TRACE(::testing::Message() << "delays " << c.reflectionsDelay << " " << c.reverbDelay);
    EaxListener3 room = PlainTail(1.0f);
    room.reflectionsDelay = c.reflectionsDelay;
    room.reverbDelay = c.reverbDelay;

    // One run with reflections alone and one with the tail alone, each on a newly opened device.
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    room.reflections = 0;
    room.reverb = -10000;
    const size_t firstReflection = FirstSound(ImpulseResponse(room, WetOnly(), 0.5));
    // Within 1 ms, 48 frames at this rate.
    EXPECT_NEAR(firstReflection / kRateHz, c.reflectionsDelay, 0.001);

    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    room.reflections = -10000;
    room.reverb = 0;
    const size_t tail = FirstSound(ImpulseResponse(room, WetOnly(), 0.5));
    // The tail follows the reflections: 0.05 + 0.002 s = 52 ms, 2496 frames.
    EXPECT_NEAR(tail / kRateHz, c.reflectionsDelay + c.reverbDelay, 0.001);
  }
}

TEST_F(EaxRenderTest, WetAgainstDryFollowsRoomReflectionsAndReverb) {
  EaxBuffer3 dryOnly = DefaultEaxBuffer();
  EaxListener3 noRoom = PlainTail(1.0f);
  noRoom.room = -10000;
  // An impulse of 16384 is half full scale; both channels together must carry its 0.5² = 0.25
  // energy.
  const double dry = Sum(FrameEnergy(ImpulseResponse(noRoom, dryOnly, 0.1, 16384)));
  ASSERT_NEAR(dry, 0.25, 0.01);

  struct Case {
    int32_t room, reflections, reverb;
    float hfRatio;
  };
  const Case cases[] = {
      {0, 0, -10000, 1.0f},     {-1000, -500, -10000, 1.0f}, {-300, 1000, -10000, 1.0f},
      {0, -10000, 0, 1.0f},     {-1000, -10000, 500, 0.83f}, {-300, -10000, -1200, 0.5f},
      {-2000, -10000, 2000, 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Room " << c.room << " Reflections " << c.reflections << " Reverb "
                                      << c.reverb << " DecayHFRatio " << c.hfRatio);
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    EaxListener3 room = PlainTail(1.49f);
    room.room = c.room;
    room.reflections = c.reflections;
    room.reverb = c.reverb;
    room.decayHFRatio = c.hfRatio;
    const double wet = Sum(FrameEnergy(ImpulseResponse(room, WetOnly(), 3.0, 16384)));
    // Expected level in mB is room plus reverb, or room plus reflections when reverb is off: -1000
    // and -500 give -1500 mB, -15 dB against the dry energy.
    const int32_t expectedMb = c.room + (c.reverb == -10000 ? c.reflections : c.reverb);
    EXPECT_NEAR(Db(wet / dry), expectedMb / 100.0, 1.5);
  }
}

TEST_F(EaxRenderTest, RoomOffIsSilent) {
  EaxListener3 quiet = EaxEnvironment(0);
  quiet.room = -10000;
  EaxListener3 roomOff = EaxEnvironment(0);  // the room-off preset
  roomOff.room = -10000;
  roomOff.roomHF = -10000;
  roomOff.decayTime = 1.0f;
  roomOff.decayHFRatio = 1.0f;
  for (const EaxListener3& room : {quiet, roomOff}) {
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    const StereoFrames out = ImpulseResponse(room, WetOnly(), 0.5);
    // FirstSound returning the frame count means no sample rose above the threshold.
    EXPECT_EQ(FirstSound(out), out.left.size());
  }
  // A room turned off while its tail rings lets the tail ring on, fading
  // over its decay time (two seconds at most), and then stays silent.
  OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
  const StereoFrames ringing = ImpulseResponse(PlainTail(4.0f), WetOnly(), 0.2);
  EXPECT_LT(FirstSound(ringing), ringing.left.size());
  // Room turned to -10000 while the 4 s tail, 0.2 s in, is still ringing.
  SetRoom(quiet);
  const StereoFrames fading = Render(static_cast<uint32_t>(kRateHz / 5));
  EXPECT_LT(FirstSound(fading), fading.left.size()) << "cut, not faded";
  // 0.2 s already heard plus 1.8 s makes the two-second limit; the next 4800 frames, 0.1 s, must
  // be silent.
  Render(static_cast<uint32_t>(1.8 * kRateHz));
  const StereoFrames after = Render(4800);
  EXPECT_EQ(FirstSound(after), after.left.size());
}

// Steady sine levels of the dry and the wet path with a voice's values,
// against the same voice without them.
TEST_F(EaxRenderTest, ObstructionOcclusionAndExclusionActOnTheirPaths) {
  const double hfReferenceHz = 5000.0;
  // On a new device, a looping sine is measured on one path: the dry path with room off, or the
  // wet path with direct muted; 1 s settles, then 0.5 s is summed.
  auto level = [&](double hz, bool wet, const EaxBuffer3& values) {
    OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
    auto buffer = PlayVoice(Sine(4800, hz / kRateHz), true);
    EaxListener3 room = PlainTail(0.3f);
    if (!wet) room.room = -10000;
    SetRoom(room);
    EaxBuffer3 v = values;
    if (wet) v.direct = -10000;
    SetVoice(v);
    Render(static_cast<uint32_t>(kRateHz));
    return Sum(FrameEnergy(Render(static_cast<uint32_t>(kRateHz / 2))));
  };
  struct Case {
    const char* name;
    std::function<void(EaxBuffer3&)> edit;
    double dryLow, dryHigh, wetLow, wetHigh;  // dB against the plain voice
  };
  // Columns are levels at 100 Hz and 5000 Hz. With an LF ratio of 0.5, obstruction costs the lows
  // half its 10 dB; an occlusion direct ratio of 0.5 halves its dry cost, from -2.5 and -10 dB to
  // -1.25 and -5 dB.
  const Case cases[] = {
      {"obstruction", [](EaxBuffer3& v) { v.obstruction = -1000; }, 0, -10, 0, 0},
      {"obstruction half LF", [](EaxBuffer3& v) { v.obstruction = -1000; v.obstructionLFRatio = 0.5f; }, -5, -10, 0, 0},
      {"occlusion", [](EaxBuffer3& v) { v.occlusion = -1000; }, -2.5, -10, -3.75, -15},
      {"occlusion ratios",
       [](EaxBuffer3& v) { v.occlusion = -1000; v.occlusionDirectRatio = 0.5f; v.occlusionRoomRatio = 2.0f; },
       -1.25, -5, -5, -20},
      {"exclusion", [](EaxBuffer3& v) { v.exclusion = -1000; }, 0, 0, -10, -10},
      {"exclusion highs", [](EaxBuffer3& v) { v.exclusion = -1500; v.exclusionLFRatio = 0.0f; }, 0, 0, 0, -15},
      {"direct", [](EaxBuffer3& v) { v.direct = -600; v.directHF = -1200; }, -6, -18, 0, 0},
      {"room", [](EaxBuffer3& v) { v.room = -600; v.roomHF = -900; }, 0, 0, -6, -15},
  };
  const EaxBuffer3 plain = DefaultEaxBuffer();
  const double plainDry[2] = {level(100.0, false, plain), level(hfReferenceHz, false, plain)};
  const double plainWet[2] = {level(100.0, true, plain), level(hfReferenceHz, true, plain)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EaxBuffer3 v = plain;
    c.edit(v);
    const double expected[4] = {c.dryLow, c.dryHigh, c.wetLow, c.wetHigh};
    const double measured[4] = {Db(level(100.0, false, v) / plainDry[0]), Db(level(hfReferenceHz, false, v) / plainDry[1]),
                                Db(level(100.0, true, v) / plainWet[0]), Db(level(hfReferenceHz, true, v) / plainWet[1])};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(::testing::Message() << (i < 2 ? "dry " : "wet ") << (i % 2 ? "high" : "low"));
      // 0.5 dB tolerance where no change is expected, 1 dB elsewhere.
      EXPECT_NEAR(measured[i], expected[i], expected[i] == 0 ? 0.5 : 1.0);
    }
  }
}

TEST_F(EaxRenderTest, EveryEnvironmentInEveryVersionStaysBounded) {
  // A fixed seed makes the burst the same on every run.
  std::mt19937 random(7);
  // 20 dB below full scale: the loudest rooms add up to 20 dB of reverb.
  std::uniform_int_distribution<int> sample(-1600, 1600);
  // 9600 samples, 0.2 s of noise.
  std::vector<int16_t> burst(9600);
  for (int16_t& s : burst) s = static_cast<int16_t>(sample(random));
  for (int version = 1; version <= 3; ++version) {
    for (uint32_t environment = 0; environment < kEaxEnvironmentCount; ++environment) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " environment " << environment);
      OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
      auto buffer = PlayVoice(burst, false);
      const EaxListener3& values = EaxEnvironment(environment);
      DeviceResult result;
      if (version == 1) {
        // Version 1 gets the environment index, volume 1, and the environment's decay and HF ratio
        // as damping.
        const EaxListener1 v1{environment, 1.0f, values.decayTime, values.decayHFRatio};
        result = voiceSet_->Set(DSPROPSETID_EAX10_ListenerProperties, 0, nullptr, 0, &v1, sizeof(v1));
      } else if (version == 2) {
        const EaxListener2 v2 = EaxListenerAsVersion2(values);
        result = voiceSet_->Set(DSPROPSETID_EAX20_ListenerProperties, 1, nullptr, 0, &v2, sizeof(v2));
      } else {
        result = voiceSet_->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, &values, sizeof(values));
      }
      ASSERT_EQ(result, kDsOk);
      const std::vector<double> energy = FrameEnergy(Render(static_cast<uint32_t>(1.5 * kRateHz)));
      // 4800-frame windows, 0.1 s each, so 1.5 s gives 15 of them.
      const size_t window = static_cast<size_t>(kRateHz / 10);
      double loudest = 0.0;
      for (size_t i = 0; i + window <= energy.size(); i += window) loudest = std::max(loudest, Sum(energy, i, i + window));
      EXPECT_GT(loudest, 0.0);
      // The final window must be quieter than the loudest.
      EXPECT_LT(Sum(energy, energy.size() - window), loudest);  // dying away, not building up
      // A frame at full scale on both channels has energy 1² + 1² = 2.
      EXPECT_LT(*std::max_element(energy.begin(), energy.end()), 1.9);  // nowhere near full scale on both sides
    }
  }
}

// The corners of every range, straight through the reverb and the voice
// paths in floating point: nothing becomes NaN, infinite or unbounded.
TEST(EaxRangeCornersTest, NoCombinationProducesNaNOrRunaway) {
  std::mt19937 random(11);
  // Returns one of two endpoints at random; seed 11 fixes the sequence, and the 48 trials cycle
  // through the environments.
  auto pick = [&](auto low, auto high) { return std::uniform_int_distribution<int>(0, 1)(random) ? low : high; };
  std::vector<float> send(256);
  std::vector<float> mix(512);
  for (int trial = 0; trial < 48; ++trial) {
    EaxListener3 room = EaxEnvironment(static_cast<uint32_t>(trial % kEaxEnvironmentCount));
    room.environmentSize = pick(1.0f, 100.0f);
    room.environmentDiffusion = pick(0.0f, 1.0f);
    room.room = pick(0, -10000);
    room.roomHF = pick(0, -10000);
    room.roomLF = pick(0, -10000);
    room.decayTime = pick(0.1f, 20.0f);
    room.decayHFRatio = pick(0.1f, 2.0f);
    room.decayLFRatio = pick(0.1f, 2.0f);
    room.reflections = pick(1000, -10000);
    room.reflectionsDelay = pick(0.0f, 0.3f);
    room.reverb = pick(2000, -10000);
    room.reverbDelay = pick(0.0f, 0.1f);
    room.reflectionsPan = {pick(-1.0f, 1.0f), 0.0f, pick(0.0f, 5.0f)};
    room.echoTime = pick(0.075f, 0.25f);
    room.echoDepth = pick(0.0f, 1.0f);
    room.modulationTime = pick(0.04f, 4.0f);
    room.modulationDepth = pick(0.0f, 1.0f);
    room.hfReference = pick(1000.0f, 20000.0f);
    room.lfReference = pick(20.0f, 1000.0f);
    room.flags = pick(0u, 0xFFu);
    const uint32_t rate = pick(8000u, 96000u);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " rate " << rate);
    ListenerReverb reverb;
    reverb.Configure(room, rate, 64);
    float peak = 0.0f;
    bool finite = true;
    double loudestPass = 0.0;
    double lastPass = 0.0;
    // rate / 128 passes of 256 frames make 2 × rate frames, two seconds at either rate.
    for (uint32_t pass = 0; pass < rate / 128; ++pass) {  // two seconds
      // Noise fills only the first 8 passes, 2048 frames; the rest is silence, so the output must
      // die away.
      for (float& s : send) s = pass < 8 ? static_cast<float>(std::uniform_real_distribution<>(-1, 1)(random)) : 0.0f;
      std::fill(mix.begin(), mix.end(), 0.0f);
      reverb.Process(send.data(), 256, mix.data());
      lastPass = 0.0;
      for (float m : mix) {
        finite = finite && std::isfinite(m);
        peak = std::max(peak, std::fabs(m));
        lastPass += double{m} * m;
      }
      loudestPass = std::max(loudestPass, lastPass);
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 1000.0f);  // +20 dB of reverb over a full-scale burst is about 10 to 100
    // A reverb set to -10000 may output nothing at all, and then there is no loudest pass to
    // compare.
    if (loudestPass > 0.0) {
      EXPECT_LT(lastPass, loudestPass);  // dying away
    }

    EaxBuffer3 voice = DefaultEaxBuffer();
    voice.direct = pick(1000, -10000);
    voice.directHF = pick(0, -10000);
    voice.room = pick(1000, -10000);
    voice.obstruction = pick(0, -10000);
    voice.occlusion = pick(0, -10000);
    voice.occlusionRoomRatio = pick(0.0f, 10.0f);
    voice.occlusionDirectRatio = pick(0.0f, 10.0f);
    voice.exclusion = pick(0, -10000);
    voice.airAbsorptionFactor = pick(0.0f, 10.0f);
    voice.roomRolloffFactor = pick(0.0f, 10.0f);
    DS3DBUFFER placement = Default3DBuffer();
    placement.vPosition = {pick(0.0f, 1e6f), 0.0f, 0.0f};
    placement.flMinDistance = pick(0.001f, 1.0f);
    DS3DLISTENER listener = DefaultListener();
    listener.flDistanceFactor = pick(0.001f, 100.0f);
    // Corner placements such as 1e6 units away or a minimum distance of 0.001 must still give
    // finite, bounded targets.
    const EaxVoiceTargets t = ComputeEaxVoiceTargets(voice, room, placement, listener, 1.0f);
    for (float value : {t.directGain, t.directHF, t.sendGain, t.sendHF}) {
      EXPECT_TRUE(std::isfinite(value));
      EXPECT_GE(value, 0.0f);
      EXPECT_LE(value, 3.2f);  // +10 dB is the most any level reaches
    }
  }
}

// Levels changed every pass reach the output as ramps of a few milliseconds:
// no sample-to-sample step larger than the sine's own.
TEST_F(EaxRenderTest, LevelChangesHaveNoSteps) {
  // Largest absolute difference between adjacent samples on either channel.
  auto maxStep = [](const StereoFrames& out) {
    float step = 0.0f;
    for (size_t i = 1; i < out.left.size(); ++i)
      step = std::max({step, std::fabs(out.left[i] - out.left[i - 1]), std::fabs(out.right[i] - out.right[i - 1])});
    return step;
  };
  struct Sweep {
    const char* name;
    bool wet;
    std::function<void(EaxListener3&, EaxBuffer3&, bool)> edit;
  };
  // Dry sweeps turn the room off; wet sweeps mute the direct path.
  const Sweep sweeps[] = {
      {"direct", false, [](EaxListener3&, EaxBuffer3& v, bool low) { v.direct = low ? -3000 : 0; }},
      {"direct highs", false, [](EaxListener3&, EaxBuffer3& v, bool low) { v.directHF = low ? -3000 : 0; }},
      {"obstruction", false, [](EaxListener3&, EaxBuffer3& v, bool low) { v.obstruction = low ? -4000 : 0; }},
      {"occlusion", false, [](EaxListener3&, EaxBuffer3& v, bool low) { v.occlusion = low ? -4000 : 0; }},
      {"voice room", true, [](EaxListener3&, EaxBuffer3& v, bool low) { v.room = low ? -3000 : 0; }},
      {"exclusion", true, [](EaxListener3&, EaxBuffer3& v, bool low) { v.exclusion = low ? -3000 : 0; }},
      {"listener room", true, [](EaxListener3& r, EaxBuffer3&, bool low) { r.room = low ? -3000 : 0; }},
      {"reverb", true, [](EaxListener3& r, EaxBuffer3&, bool low) { r.reverb = low ? -3000 : -600; }},
      {"reflections", true, [](EaxListener3& r, EaxBuffer3&, bool low) { r.reflections = low ? -3000 : -600; }},
  };
  // The signal's own steps: the larger of the steady renders at either
  // setting (the reflections and the tail of a sine may cancel in part).
  enum class Run { High, Low, Sweeping };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    float steady = 0.0f;
    float swept = 0.0f;
    // Three runs per sweep on newly opened devices: steady at the high setting, steady at the low,
    // and switching between them.
    for (Run run : {Run::High, Run::Low, Run::Sweeping}) {
      OpenDevice(static_cast<uint32_t>(kRateHz), 16, 2);
      // A looping 1000 Hz sine at amplitude 12000.
      auto buffer = PlayVoice(Sine(4800, 1000.0 / kRateHz, 12000.0), true);
      EaxListener3 room = PlainTail(0.5f);
      room.reflections = -600;
      room.reverb = -600;
      if (!sweep.wet) room.room = -10000;
      EaxBuffer3 voice = DefaultEaxBuffer();
      if (sweep.wet) voice.direct = -10000;
      if (run == Run::Low) sweep.edit(room, voice, true);
      SetRoom(room);
      SetVoice(voice);
      // Half a second settles before steps are measured.
      Render(static_cast<uint32_t>(kRateHz / 2));
      float step = 0.0f;
      for (int pass = 0; pass < 200; ++pass) {
        if (run == Run::Sweeping) {
          // Alternates every 256-frame pass, with odd passes at the low setting.
          sweep.edit(room, voice, pass % 2 == 1);
          SetRoom(room);
          SetVoice(voice);
        }
        step = std::max(step, maxStep(Render(256)));
      }
      if (run == Run::Sweeping) {
        swept = step;
      } else {
        steady = std::max(steady, step);
      }
    }
    // The switching run may exceed the steady signal's steps by 25% plus two 16-bit steps.
    EXPECT_LE(swept, 1.25f * steady + 2.0f / 32768);
  }
}

TEST_F(EaxRenderTest, RenderFlushesDenormalsAndRestoresTheCallersMode) {
#if defined(__SSE__)
  auto buffer = PlayVoice(Impulse(1000), false);
  SetRoom(PlainTail(1.0f));
  unsigned int insidePass = 0;
  // The hook records MXCSR while a mixing pass runs.
  GetMixer().SetPassHookForTesting([&insidePass] { insidePass = _mm_getcsr(); });
  const unsigned int before = _mm_getcsr();
  Render(512);
  GetMixer().SetPassHookForTesting(nullptr);
  // 0x8040 covers MXCSR's flush-to-zero and denormals-are-zero bits, both of which must be set
  // inside the pass.
  EXPECT_EQ(insidePass & 0x8040u, 0x8040u);
  // After Render the caller's MXCSR is back unchanged.
  EXPECT_EQ(_mm_getcsr(), before);
#else
  GTEST_SKIP() << "no SSE control register here";
#endif
}

}  // namespace
}  // namespace tavrik::platform::testing

namespace tavrik::platform::testing {
namespace {

// The mono resampler of the EAX paths in every vector form against the
// plain one, at steps below, at and above one frame, from odd fractions.
class EaxResampleFormTest : public tavrik::testing::VectorFormTest {};

TEST_P(EaxResampleFormTest, MatchesThePlainForm) {
  std::vector<float> source(600);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(1.9 * i));
  struct Case {
    uint32_t startFraction;
    uint64_t step;
    uint32_t frames;
  };
  // Steps of one frame, a third of a frame, just over two frames and 441/480 of a frame, each from
  // a different start fraction and for odd frame counts such as 255 and 137.
  for (const Case c : {Case{0, kPositionOne, 256}, Case{0x40000000u, kPositionOne / 3, 255},
                       Case{0xFFFFFFFFu, kPositionOne * 2 + 12345, 137}, Case{7, (kPositionOne * 441) / 480, 250}}) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " frames " << c.frames);
    std::vector<float> vectorForm(c.frames), plain(c.frames);
    ResampleMono(source.data(), c.startFraction, c.step, c.frames, vectorForm.data());
    // The cap is saved and restored around the plain run so later tests keep the vector form they
    // started with.
    const cpu::VectorForm before = cpu::AllowedVectorForm();
    cpu::SetVectorFormCapForTests(cpu::VectorForm::Plain);
    ResampleMono(source.data(), c.startFraction, c.step, c.frames, plain.data());
    cpu::SetVectorFormCapForTests(before);
    // Both forms must agree within 2e-6 at every frame.
    for (uint32_t i = 0; i < c.frames; ++i) ASSERT_NEAR(vectorForm[i], plain[i], 2e-6f) << "frame " << i;
  }
}

// One instance for each form in kAllVectorForms.
INSTANTIATE_TEST_SUITE_P(Forms, EaxResampleFormTest, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

}  // namespace
}  // namespace tavrik::platform::testing
