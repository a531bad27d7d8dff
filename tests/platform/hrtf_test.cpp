// 3D voices heard through the measured head responses: the filter kernels in
// every vector form against the plain one; interaural time and level
// differences against the data set's own responses read with libmysofa;
// front and back told apart, left and right mirrored; the level in octave
// bands against the pan's; a source circling the listener and a change of
// algorithm under a playing voice without steps; the algorithms refused
// without the data.
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "dsp/fft.h"
#include "dsp/vector_kernels.h"
#include "hrtf/hrtf_data.h"
#include "render_fixture.h"
#include "vector_form_fixture.h"

namespace tavrik::platform::testing {
namespace {

constexpr uint32_t kRateHz = 48000;  // the fixture's output rate
constexpr int16_t kImpulse = 8192;

class HrtfFirForms : public tavrik::testing::VectorFormTest {};

TEST_P(HrtfFirForms, MatchPlain) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (uint32_t taps : {1u, 7u, 32u, 531u}) {
    for (uint32_t frames : {1u, 15u, 33u, 256u}) {
      std::vector<float> input(taps - 1 + frames);
      std::vector<float> reversed(taps);
      for (float& v : input) v = value(random);
      for (float& v : reversed) v = value(random);
      std::vector<float> expected(frames), got(frames, 99.0f);
      KernelsFor(cpu::VectorForm::Plain).hrtfFir(input.data(), reversed.data(), taps, frames, expected.data());
      Kernels().hrtfFir(input.data(), reversed.data(), taps, frames, got.data());
      for (uint32_t i = 0; i < frames; ++i)
        ASSERT_NEAR(got[i], expected[i], 2e-5f * std::sqrt(static_cast<float>(taps))) << taps << " taps, frame " << i;
      // Both ears at once: the left one the same response, the right one
      // the same reversed again, so a swapped or shifted ear shows.
      const std::vector<float> reversedRight(reversed.rbegin(), reversed.rend());
      std::vector<float> expectedRight(frames), gotLeft(frames, 99.0f), gotRight(frames, 99.0f);
      KernelsFor(cpu::VectorForm::Plain).hrtfFir(input.data(), reversedRight.data(), taps, frames, expectedRight.data());
      Kernels().hrtfFirPair(input.data(), reversed.data(), reversedRight.data(), taps, frames, gotLeft.data(),
                             gotRight.data());
      for (uint32_t i = 0; i < frames; ++i) {
        ASSERT_NEAR(gotLeft[i], expected[i], 2e-5f * std::sqrt(static_cast<float>(taps))) << taps << " taps, frame " << i;
        ASSERT_NEAR(gotRight[i], expectedRight[i], 2e-5f * std::sqrt(static_cast<float>(taps)))
            << taps << " taps, frame " << i;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, HrtfFirForms, ::testing::ValuesIn(cpu::kAllVectorForms),
                         tavrik::testing::VectorFormTestName);

// A direction in the listener's frame: azimuth clockwise from ahead (90 is
// to the right), elevation up.
DsVector Direction(double azimuthDegrees, double elevationDegrees) {
  const double a = azimuthDegrees * M_PI / 180.0;
  const double e = elevationDegrees * M_PI / 180.0;
  return {static_cast<float>(std::cos(e) * std::sin(a)), static_cast<float>(std::sin(e)),
          static_cast<float>(std::cos(e) * std::cos(a))};
}

struct EarPair {
  std::vector<float> left, right;
};

// The lag in frames at which the left ear's signal best matches the right
// one's: positive when the left ear hears later.
int InterauralLag(const EarPair& ears) {
  int best = 0;
  double bestValue = -1.0;
  const int n = static_cast<int>(std::min(ears.left.size(), ears.right.size()));
  for (int lag = -48; lag <= 48; ++lag) {
    double sum = 0.0;
    for (int i = std::max(0, lag); i < n && i - lag < n; ++i) sum += ears.left[i] * ears.right[i - lag];
    if (sum > bestValue) {
      bestValue = sum;
      best = lag;
    }
  }
  return best;
}

double LevelDifferenceDb(const EarPair& ears) {
  double left = 0.0, right = 0.0;
  for (float v : ears.left) left += v * v;
  for (float v : ears.right) right += v * v;
  return 10.0 * std::log10(left / right);
}

// The data set's own response towards a direction, interpolated by libmysofa.
EarPair ReferenceResponse(DsVector d) {
  int length = 0;
  int error = 0;
  MYSOFA_EASY* easy = mysofa_open_no_norm(HrtfDataSet::DataPath().c_str(), kRateHz, &length, &error);
  EXPECT_NE(easy, nullptr) << error;
  if (!easy) return {};
  EarPair ears{std::vector<float>(length), std::vector<float>(length)};
  float leftDelay = 0.0f, rightDelay = 0.0f;
  // SOFA's frame: x ahead, y to the left, z up.
  mysofa_getfilter_float(easy, d.z, -d.x, d.y, ears.left.data(), ears.right.data(), &leftDelay, &rightDelay);
  mysofa_close(easy);
  ears.left.insert(ears.left.begin(), static_cast<size_t>(std::lround(leftDelay * kRateHz)), 0.0f);
  ears.right.insert(ears.right.begin(), static_cast<size_t>(std::lround(rightDelay * kRateHz)), 0.0f);
  return ears;
}

class HrtfRender : public RenderFixture {
 protected:
  void SetUp() override {
    if (!HrtfDataSet::ForRate(kRateHz)) GTEST_SKIP() << "no HRTF data at " << HrtfDataSet::DataPath();
    RenderFixture::SetUp();
  }

  std::shared_ptr<SoundBuffer> MakeVoice(const std::vector<int16_t>& samples, const Guid& algorithm) {
    WAVEFORMATEX format = MakePcmFormat(kRateHz, 16, 1);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    d.dwBufferBytes = static_cast<uint32_t>(samples.size() * 2);
    d.lpwfxFormat = &format;
    d.guid3DAlgorithm = algorithm;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsOk);
    if (buffer) Fill(*buffer, samples);
    return buffer;
  }

  // 3 kHz, a whole number of cycles in a looping buffer of 9600 frames, high
  // enough that its own third differences stand well above the output's
  // rounding, low enough that the responses never clip it.
  static std::vector<int16_t> StepTestTone() { return Sine(9600, 3000.0 / kRateHz, 4000.0); }

  // What the two ears hear of an impulse from a direction at the minimum
  // distance (no attenuation).
  EarPair HearImpulse(DsVector direction, const Guid& algorithm) {
    std::vector<int16_t> impulse(4096, 0);
    impulse[0] = kImpulse;
    auto voice = MakeVoice(impulse, algorithm);
    EXPECT_EQ(voice->Query3DBuffer()->SetPosition(direction.x, direction.y, direction.z, DS3D_IMMEDIATE), kDsOk);
    EXPECT_EQ(voice->Play(0), kDsOk);
    StereoFrames out = Render(2048);
    return {out.left, out.right};
  }
};

TEST_F(HrtfRender, InterauralDifferencesFollowTheMeasurements) {
  const double azimuths[] = {0, 30, -30, 90, -90, 180};
  const double elevations[] = {0, 40, -40};
  for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT}) {
    for (double elevation : elevations) {
      for (double azimuth : azimuths) {
        SCOPED_TRACE(::testing::Message() << (algorithm == DS3DALG_HRTF_FULL ? "full" : "light") << " azimuth "
                                          << azimuth << " elevation " << elevation);
        const DsVector d = Direction(azimuth, elevation);
        const EarPair reference = ReferenceResponse(d);
        const EarPair heard = HearImpulse(d, algorithm);
        EXPECT_NEAR(InterauralLag(heard), InterauralLag(reference), 1);
        EXPECT_NEAR(LevelDifferenceDb(heard), LevelDifferenceDb(reference), 1.0);
      }
    }
  }
}

// Energy of a response in octave bands from 1 kHz up, in decibels.
std::vector<double> OctaveBandsDb(const std::vector<float>& response) {
  std::vector<double> bands;
  const size_t n = 1024;
  for (double low = 1000.0; low < 16000.0; low *= 2.0) {
    double energy = 1e-20;
    for (size_t k = static_cast<size_t>(low * n / kRateHz); k < static_cast<size_t>(2 * low * n / kRateHz); ++k) {
      double re = 0.0, im = 0.0;
      for (size_t i = 0; i < std::min(n, response.size()); ++i) {
        re += response[i] * std::cos(2.0 * M_PI * k * i / n);
        im -= response[i] * std::sin(2.0 * M_PI * k * i / n);
      }
      energy += re * re + im * im;
    }
    bands.push_back(10.0 * std::log10(energy));
  }
  return bands;
}

TEST_F(HrtfRender, FrontAndBackDifferAndLeftAndRightMirror) {
  // 30 degrees off ahead and 30 off behind on the same side: the same
  // lateral place, told apart by the pinna's colouring.
  const EarPair front = HearImpulse(Direction(30, 0), DS3DALG_HRTF_FULL);
  const EarPair back = HearImpulse(Direction(150, 0), DS3DALG_HRTF_FULL);
  const std::vector<double> frontBands = OctaveBandsDb(front.right);
  const std::vector<double> backBands = OctaveBandsDb(back.right);
  double widest = 0.0;
  for (size_t b = 0; b < frontBands.size(); ++b) widest = std::max(widest, std::fabs(frontBands[b] - backBands[b]));
  EXPECT_GT(widest, 3.0) << "front and back sound alike";

  for (const DsVector side : {Direction(60, 0), Direction(100, 40), Direction(20, -40)}) {
    const EarPair right = HearImpulse(side, DS3DALG_HRTF_FULL);
    const EarPair left = HearImpulse({-side.x, side.y, side.z}, DS3DALG_HRTF_FULL);
    EXPECT_EQ(InterauralLag(left), -InterauralLag(right));
    EXPECT_NEAR(LevelDifferenceDb(left), -LevelDifferenceDb(right), 0.2);
  }
}

// The 3D algorithms a voice can be made with, by the number a game picks.
struct NamedAlgorithm {
  const char* name;
  Guid algorithm;
};
const NamedAlgorithm kAlgorithms[] = {{"0 panned", DS3DALG_DEFAULT},
                                      {"1 panned, no virtualisation", DS3DALG_NO_VIRTUALIZATION},
                                      {"2 HRTF full", DS3DALG_HRTF_FULL},
                                      {"3 HRTF light", DS3DALG_HRTF_LIGHT}};

// The power of both ears together (left² + right²) across frequency, from
// what they hear of an impulse, relative to the impulse's own.
class EarPower {
 public:
  EarPower(const EarPair& ears, float impulse) : fft_(kSize), power_(kSize / 2 + 1, 0.0) {
    std::vector<float> re(kSize), im(kSize);
    for (const std::vector<float>* ear : {&ears.left, &ears.right}) {
      std::fill(re.begin(), re.end(), 0.0f);
      std::fill(im.begin(), im.end(), 0.0f);
      std::copy(ear->begin(), ear->begin() + std::min<size_t>(ear->size(), kSize), re.begin());
      fft_.Forward(re.data(), im.data());
      for (uint32_t k = 0; k <= kSize / 2; ++k) {
        const uint32_t at = fft_.BinIndex(k);
        power_[k] += (static_cast<double>(re[at]) * re[at] + static_cast<double>(im[at]) * im[at]) / impulse / impulse;
      }
    }
  }
  // Mean power of the bins from lowHz up to highHz, in decibels.
  double BandDb(double lowHz, double highHz) const { return Weighted(lowHz, highHz, false); }
  // The level of pink noise (equal power in every octave) from 20 Hz to 20 kHz.
  double PinkDb() const { return Weighted(20.0, 20000.0, true); }

 private:
  static constexpr uint32_t kSize = 8192;
  double Weighted(double lowHz, double highHz, bool pink) const {
    double sum = 0.0, weights = 0.0;
    const double binHz = static_cast<double>(kRateHz) / kSize;
    for (uint32_t k = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(lowHz / binHz)));
         k * binHz < highHz && k <= kSize / 2; ++k) {
      const double weight = pink ? 1.0 / k : 1.0;
      sum += weight * power_[k];
      weights += weight;
    }
    return 10.0 * std::log10(sum / weights);
  }
  Fft fft_;
  std::vector<double> power_;
};

// The head responses are equalised to the diffuse field: a source heard
// through them is as loud as through the pan, in the bass and over the whole
// band, while each direction keeps its own colouring. Prints the level of
// each octave band against the pan's, for each direction and algorithm.
TEST_F(HrtfRender, LevelsMatchThePannedAlgorithm) {
  struct Place {
    double azimuth, elevation;
    // How far pink noise may differ from the pan. Behind the head the set
    // itself is dull (its 4 to 16 kHz octaves 3 to 7 dB below the pan's
    // after the equalisation, against 0 to 5 ahead), and an equalisation
    // shared by every direction cannot lift it without brightening the
    // front and above beyond their own bounds: pink noise there sits 1.0 to
    // 1.3 dB down.
    double pinkToleranceDb = 1.0;
  };
  const Place places[] = {{0, 0},      {45, 0},  {90, 0},  {135, 0, 1.5}, {180, 0, 1.5},
                          {-90, 0},    {0, 40},  {90, 40}, {0, -40},       {-90, -40}};
  const double octaves[] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::printf("%-22s", "direction, algorithm");
  for (double centre : octaves) std::printf(" %6.0f", centre);
  std::printf("  <500Hz   pink  (dB against algorithm 0)\n");
  for (const Place& place : places) {
    const DsVector d = Direction(place.azimuth, place.elevation);
    const EarPower panned(HearImpulse(d, DS3DALG_DEFAULT), kImpulse / 32768.0f);
    for (const NamedAlgorithm& named : {kAlgorithms[0], kAlgorithms[2], kAlgorithms[3]}) {
      SCOPED_TRACE(::testing::Message() << named.name << " azimuth " << place.azimuth << " elevation "
                                        << place.elevation);
      const EarPower heard(HearImpulse(d, named.algorithm), kImpulse / 32768.0f);
      std::printf("%4.0f %3.0f %-13.13s", place.azimuth, place.elevation, named.name);
      for (double centre : octaves) {
        const double low = centre / std::sqrt(2.0), high = centre * std::sqrt(2.0);
        std::printf(" %+6.1f", heard.BandDb(low, high) - panned.BandDb(low, high));
      }
      const double bass = heard.BandDb(40, 500) - panned.BandDb(40, 500);
      const double pink = heard.PinkDb() - panned.PinkDb();
      std::printf("  %+6.1f %+6.1f\n", bass, pink);
      EXPECT_NEAR(bass, 0.0, 1.5);
      EXPECT_NEAR(pink, 0.0, place.pinkToleranceDb);
    }
  }
}

// Third differences: a step in a smooth signal stands out in them.
float LargestThirdDifference(const std::vector<float>& v, size_t from) {
  float largest = 0.0f;
  for (size_t i = std::max<size_t>(from, 3); i < v.size(); ++i)
    largest = std::max(largest, std::fabs(v[i] - 3.0f * v[i - 1] + 3.0f * v[i - 2] - v[i - 3]));
  return largest;
}

TEST_F(HrtfRender, ACirclingSourceHasNoStepsBeyondTheSignals) {
  const std::vector<int16_t> tone = StepTestTone();
  constexpr float kRadius = 1.0f;
  for (const NamedAlgorithm& named : kAlgorithms) {
    SCOPED_TRACE(named.name);
    const Guid& algorithm = named.algorithm;
    // The signal's own: the tone held still at places all around.
    float still = 0.0f;
    for (int step = 0; step < 36; ++step) {
      auto voice = MakeVoice(tone, algorithm);
      const DsVector d = Direction(10.0 * step, 0);
      voice->Query3DBuffer()->SetPosition(kRadius * d.x, 0, kRadius * d.z, DS3D_IMMEDIATE);
      voice->Play(DSBPLAY_LOOPING);
      const StereoFrames out = Render(2048);
      still = std::max({still, LargestThirdDifference(out.left, 1024), LargestThirdDifference(out.right, 1024)});
      voice->Stop();
    }
    // Once round the head in half a second, moved every 64 frames.
    auto voice = MakeVoice(tone, algorithm);
    auto voice3D = voice->Query3DBuffer();
    voice3D->SetPosition(0, 0, kRadius, DS3D_IMMEDIATE);
    voice->Play(DSBPLAY_LOOPING);
    Render(2048);
    StereoFrames moving;
    for (uint32_t frame = 0; frame < kRateHz / 2; frame += 64) {
      const DsVector d = Direction(360.0 * frame / (kRateHz / 2), 0);
      voice3D->SetPosition(kRadius * d.x, 0, kRadius * d.z, DS3D_IMMEDIATE);
      const StereoFrames part = Render(64);
      moving.left.insert(moving.left.end(), part.left.begin(), part.left.end());
      moving.right.insert(moving.right.end(), part.right.begin(), part.right.end());
    }
    const float heard = std::max(LargestThirdDifference(moving.left, 0), LargestThirdDifference(moving.right, 0));
    EXPECT_LT(heard, 1.2f * still) << "still " << still;
    std::printf("circling, algorithm %s: largest step %.1f, still %.1f (in 16-bit steps)\n", named.name,
                heard * 32768, still * 32768);
  }
}

// A game that changes the 3D algorithm goes on hearing the voices that play
// (they keep theirs) and starts new ones under the new algorithm, on a
// device that may load the head responses for the first of them only then.
// The voice that plays is heard on without a step: the output's steps stay
// within the playing voice's own and the new voice's own onset.
TEST_F(HrtfRender, SwitchingTheAlgorithmWhileAVoicePlaysHasNoStep) {
  const std::vector<int16_t> tone = StepTestTone();
  const DsVector playing = Direction(-135, 20);
  const DsVector joining = Direction(70, 0);
  auto place = [](SoundBuffer& voice, DsVector d) {
    EXPECT_EQ(voice.Query3DBuffer()->SetPosition(d.x, d.y, d.z, DS3D_IMMEDIATE), kDsOk);
  };
  auto largestStep = [](const StereoFrames& out, size_t from) {
    return std::max(LargestThirdDifference(out.left, from), LargestThirdDifference(out.right, from));
  };
  for (const NamedAlgorithm& from : kAlgorithms) {
    for (const NamedAlgorithm& to : kAlgorithms) {
      if (&from == &to) continue;
      SCOPED_TRACE(::testing::Message() << from.name << " to " << to.name);
      // Each alone: the playing voice held still, the new one from its start.
      OpenDevice(kRateHz, 16, 2);
      auto alone = MakeVoice(tone, from.algorithm);
      place(*alone, playing);
      alone->Play(DSBPLAY_LOOPING);
      const float playingOwn = largestStep(Render(4096), 2048);
      OpenDevice(kRateHz, 16, 2);
      auto onset = MakeVoice(tone, to.algorithm);
      place(*onset, joining);
      onset->Play(DSBPLAY_LOOPING);
      const float joiningOwn = largestStep(Render(4096), 0);

      OpenDevice(kRateHz, 16, 2);
      auto before = MakeVoice(tone, from.algorithm);
      place(*before, playing);
      before->Play(DSBPLAY_LOOPING);
      Render(4096);
      auto after = MakeVoice(tone, to.algorithm);
      place(*after, joining);
      ASSERT_EQ(after->Play(DSBPLAY_LOOPING), kDsOk);
      const float heard = largestStep(Render(4096), 0);
      const float own = playingOwn + joiningOwn;
      EXPECT_LT(heard, 1.2f * own) << "own " << own;
      std::printf("switch %s -> %s: largest step %.1f, own %.1f (playing %.1f + new onset %.1f)\n", from.name,
                  to.name, heard * 32768, own * 32768, playingOwn * 32768, joiningOwn * 32768);
    }
  }
}

// A one-shot voice's filters ring on after its last frame: the output is the
// same as for the sound followed by silence, however the renders fall.
TEST_F(HrtfRender, AOneShotVoiceRingsOutAfterItsLastFrame) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> value(-8000, 8000);
  std::vector<int16_t> burst(1000);
  for (int16_t& v : burst) v = static_cast<int16_t>(value(random));
  std::vector<int16_t> padded = burst;
  padded.resize(burst.size() + 4000, 0);
  for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT}) {
    // Ending 10 frames before the end of a render, and on one.
    for (uint32_t firstRender : {1010u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << (algorithm == DS3DALG_HRTF_FULL ? "full" : "light") << ", first render "
                                        << firstRender);
      StereoFrames heard[2];
      for (int i = 0; i < 2; ++i) {
        auto voice = MakeVoice(i == 0 ? burst : padded, algorithm);
        const DsVector d = Direction(60, 0);
        voice->Query3DBuffer()->SetPosition(d.x, d.y, d.z, DS3D_IMMEDIATE);
        voice->Play(0);
        heard[i] = Render(firstRender);
        const StereoFrames rest = Render(2000);
        heard[i].left.insert(heard[i].left.end(), rest.left.begin(), rest.left.end());
        heard[i].right.insert(heard[i].right.end(), rest.right.begin(), rest.right.end());
      }
      double tailEnergy = 0.0;
      for (size_t f = burst.size() + 20; f < heard[1].left.size(); ++f) tailEnergy += heard[1].left[f] * heard[1].left[f];
      EXPECT_GT(tailEnergy, 1e-6);  // there is a tail to lose
      for (size_t f = 0; f < heard[1].left.size(); ++f) {
        ASSERT_NEAR(heard[0].left[f], heard[1].left[f], 1.5f / 32768) << "frame " << f;
        ASSERT_NEAR(heard[0].right[f], heard[1].right[f], 1.5f / 32768) << "frame " << f;
      }
    }
  }
}

// Each ear's delay reaches past the end of a render into the next: a source
// at the side sounds the same whether rendered at once or in renders shorter
// than its delays.
TEST_F(HrtfRender, AStillSourceSoundsTheSameHoweverTheRendersFall) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-8000, 8000);
  std::vector<int16_t> noise(6000);
  for (int16_t& v : noise) v = static_cast<int16_t>(value(random));
  const uint32_t renderSizes[] = {1, 7, 64, 13, 2, 500, 30};
  for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT}) {
    SCOPED_TRACE(algorithm == DS3DALG_HRTF_FULL ? "full" : "light");
    StereoFrames heard[2];
    for (int i = 0; i < 2; ++i) {
      auto voice = MakeVoice(noise, algorithm);
      const DsVector d = Direction(-70, 20);
      voice->Query3DBuffer()->SetPosition(d.x, d.y, d.z, DS3D_IMMEDIATE);
      voice->Play(0);
      for (size_t r = 0; heard[i].left.size() < 3000; ++r) {
        const uint32_t frames = std::min<uint32_t>(i == 0 ? 3000 : renderSizes[r % std::size(renderSizes)],
                                                   3000 - static_cast<uint32_t>(heard[i].left.size()));
        const StereoFrames part = Render(frames);
        heard[i].left.insert(heard[i].left.end(), part.left.begin(), part.left.end());
        heard[i].right.insert(heard[i].right.end(), part.right.begin(), part.right.end());
      }
      voice->Stop();
      Render(4096);  // until its tail has rung out
    }
    EXPECT_GT(std::abs(InterauralLag({heard[0].left, heard[0].right})), 10);  // longer than most renders
    // A block that comes in pieces takes its first taps' part from the
    // responses as measured, a whole one from the set's spectra, kept to 11
    // significant bits: the two may differ by that much of the signal.
    float peak = 0.0f;
    for (float v : heard[0].left) peak = std::max(peak, std::fabs(v));
    for (float v : heard[0].right) peak = std::max(peak, std::fabs(v));
    const float tolerance = 1.5f / 32768 + 0x1p-11f * peak;
    for (size_t f = 0; f < heard[0].left.size(); ++f) {
      ASSERT_NEAR(heard[0].left[f], heard[1].left[f], tolerance) << "frame " << f;
      ASSERT_NEAR(heard[0].right[f], heard[1].right[f], tolerance) << "frame " << f;
    }
  }
}

TEST_F(HrtfRender, TheAlgorithmsNeedTheData) {
  const std::vector<int16_t> sound(256, 0);
  MakeVoice(sound, DS3DALG_HRTF_FULL);
  HrtfDataSet::SetDataPathForTests("/nonexistent/hrtf.sofa");
  for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT}) {
    // A fresh device, as the data is looked up when a device first needs it.
    OpenDevice(44100, 16, 2);
    WAVEFORMATEX format = MakePcmFormat(kRateHz, 16, 1);
    BufferDescription d;
    d.dwFlags = DSBCAPS_CTRL3D;
    d.dwBufferBytes = 512;
    d.lpwfxFormat = &format;
    d.guid3DAlgorithm = algorithm;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsErrUnsupported);
    d.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &buffer), kDsOk) << "the other algorithms stay";
  }
  HrtfDataSet::SetDataPathForTests("");
  OpenDevice(44100, 16, 2);
  EXPECT_TRUE(MakeVoice(sound, DS3DALG_HRTF_LIGHT));
}

// Run once by CTest with TAVRIK_HRTF_DATA naming a file that is not there,
// as well as without it: the variable moves the data path for the whole
// process, and missing data leaves the HRTF algorithms unavailable.
TEST(HrtfDataTest, TheEnvironmentPointsTheDataPath) {
  const char* value = std::getenv("TAVRIK_HRTF_DATA");
  if (!value || !*value) {
    EXPECT_EQ(HrtfDataSet::DataPath(), "/usr/share/libmysofa/default.sofa");
    return;
  }
  EXPECT_EQ(HrtfDataSet::DataPath(), value);
  if (std::FILE* file = std::fopen(value, "rb")) {
    std::fclose(file);
    GTEST_SKIP() << value << " exists";
  }
  EXPECT_EQ(HrtfDataSet::ForRate(44100), nullptr);
  RenderDriver driver;
  std::unique_ptr<SoundDevice> device;
  ASSERT_EQ(driver.Open(std::nullopt, 0, DSSCL_EXCLUSIVE, &device), kDsOk);
  const WAVEFORMATEX format = MakePcmFormat(44100, 16, 1);
  BufferDescription d;
  d.dwFlags = DSBCAPS_CTRL3D;
  d.dwBufferBytes = 512;
  d.lpwfxFormat = &format;
  for (const Guid& algorithm : {DS3DALG_HRTF_FULL, DS3DALG_HRTF_LIGHT}) {
    d.guid3DAlgorithm = algorithm;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device->CreateSoundBuffer(d, &buffer), kDsErrUnsupported);
  }
}

}  // namespace
}  // namespace tavrik::platform::testing
