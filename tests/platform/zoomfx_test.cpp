// ZoomFX boxes on 3D voices of the mixer: the property round trip, a box
// heard wider than a point at its centre, evenly around a listener inside
// it, attenuated from its nearest point, a zero box exactly a point, the
// near-field lift of MacroFX, and a one-shot box ringing out after its last
// frame.
#include <cmath>
#include <cstring>
#include <random>

#include "device_records/zoomfx_box.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

constexpr uint32_t kRateHz = 48000;

std::vector<int16_t> Noise(size_t frameCount, double amplitude = 6000.0) {
  std::mt19937 random(11);
  std::normal_distribution<double> value(0.0, amplitude);
  std::vector<int16_t> s(frameCount);
  for (int16_t& v : s) v = static_cast<int16_t>(std::clamp(std::lround(value(random)), -32767L, 32767L));
  return s;
}

struct Heard {
  double leftPower = 0.0, rightPower = 0.0, correlation = 0.0;
  double BalanceDb() const { return 10.0 * std::log10(rightPower / leftPower); }
  double PowerDb() const { return 10.0 * std::log10(leftPower + rightPower); }
};

Heard Measure(const StereoFrames& out, size_t from) {
  Heard h;
  double cross = 0.0;
  for (size_t i = from; i < out.left.size(); ++i) {
    h.leftPower += out.left[i] * out.left[i];
    h.rightPower += out.right[i] * out.right[i];
    cross += out.left[i] * out.right[i];
  }
  h.correlation = cross / std::sqrt(h.leftPower * h.rightPower);
  const double n = static_cast<double>(out.left.size() - from);
  h.leftPower /= n;
  h.rightPower /= n;
  return h;
}

class ZoomFxRender : public RenderFixture {
 protected:
  // A looping noise voice at a position, with a box unless none.
  std::shared_ptr<SoundBuffer> Voice(DsVector position, const ZoomFxBox* box, const std::vector<int16_t>& sound) {
    auto voice = MakeBuffer(sound, kRateHz, 1, DSBCAPS_CTRL3D);
    EXPECT_EQ(voice->Query3DBuffer()->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE), kDsOk);
    if (box) {
      EXPECT_EQ(SetBox(*voice, *box), kDsOk);
    }
    EXPECT_EQ(voice->Play(DSBPLAY_LOOPING), kDsOk);
    return voice;
  }
  static DeviceResult SetBox(SoundBuffer& voice, const ZoomFxBox& box) {
    return voice.QueryPropertySet()->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &box, sizeof(box));
  }
  // Renders and measures after the first pass's settling.
  Heard Hear(DsVector position, const ZoomFxBox* box, double amplitude = 6000.0) {
    OpenDevice(kRateHz, 16, 2);
    auto voice = Voice(position, box, Noise(48000, amplitude));
    return Measure(Render(24000), 2048);
  }
};

ZoomFxBox Box(DsVector min, DsVector max, int32_t macroFx = 0) { return {min, max, {0, 0, 1}, {0, 1, 0}, macroFx}; }

TEST_F(ZoomFxRender, ThePropertyGoesBothWaysOn3DBuffersOnly) {
  auto voice = MakeBuffer(Noise(256), kRateHz, 1, DSBCAPS_CTRL3D);
  auto set = voice->QueryPropertySet();
  uint32_t support = 0;
  ASSERT_EQ(set->QuerySupport(DSPROPSETID_ZOOMFX_BufferProperties, 0, &support), kDsOk);
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);

  ZoomFxBox back{};
  uint32_t returned = 0;
  ASSERT_EQ(set->Get(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &back, 52, &returned), kDsOk);
  EXPECT_EQ(returned, 52u);
  const ZoomFxBox zero{};
  EXPECT_EQ(std::memcmp(&back, &zero, 52), 0) << "a voice starts as a point";

  const ZoomFxBox box = Box({-1, -2, -3}, {1, 2, 3}, 5);
  ASSERT_EQ(set->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &box, 52), kDsOk);
  ASSERT_EQ(set->Get(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &back, 52, &returned), kDsOk);
  EXPECT_EQ(std::memcmp(&back, &box, 52), 0);

  ZoomFxBox broken = box;
  broken.max.y = NAN;
  EXPECT_EQ(set->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &broken, 52), kDsErrInvalidParam);
  EXPECT_EQ(set->Set(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &box, 51), kDsErrInvalidParam);
  EXPECT_EQ(set->Get(DSPROPSETID_ZOOMFX_BufferProperties, 0, nullptr, 0, &back, 51, &returned), kDsErrInvalidParam);
  EXPECT_EQ(set->Set(DSPROPSETID_ZOOMFX_BufferProperties, 1, nullptr, 0, &box, 52), kDsErrUnsupported)
      << "property 0 alone";

  auto flat = MakeBuffer(Noise(256), kRateHz, 1);
  ASSERT_EQ(flat->QueryPropertySet()->QuerySupport(DSPROPSETID_ZOOMFX_BufferProperties, 0, &support), kDsOk);
  EXPECT_EQ(support, 0u) << "a 2D buffer has no place, and no box";
  EXPECT_NE(SetBox(*flat, box), kDsOk);
}

TEST_F(ZoomFxRender, AZeroBoxIsExactlyAPoint) {
  const std::vector<int16_t> sound = Noise(20000);
  const DsVector position{1.5f, 0.5f, 2.0f};
  OpenDevice(kRateHz, 16, 2);
  auto plain = Voice(position, nullptr, sound);
  const StereoFrames point = Render(8192);
  for (const ZoomFxBox& box : {Box({0, 0, 0}, {0, 0, 0}, 1), ZoomFxBox{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0}}) {
    OpenDevice(kRateHz, 16, 2);
    auto boxed = Voice(position, &box, sound);
    const StereoFrames heard = Render(8192);
    EXPECT_EQ(heard.left, point.left);
    EXPECT_EQ(heard.right, point.right);
  }
}

TEST_F(ZoomFxRender, ANearBoxSideOnIsWiderThanAPointAtItsCentre) {
  // A wall two units to the right, eight long from ahead to behind.
  const DsVector centre{2, 0, 0.5f};
  const ZoomFxBox wall = Box({-0.1f, -1, -4}, {0.1f, 1, 4});
  const Heard point = Hear(centre, nullptr);
  const Heard box = Hear(centre, &wall);
  EXPECT_GT(point.BalanceDb(), 15.0) << "the point is far right";
  EXPECT_GT(point.correlation, 0.999) << "both ears hear one sound";
  EXPECT_LT(box.BalanceDb(), point.BalanceDb() - 6.0);
  EXPECT_GT(box.BalanceDb(), 3.0) << "still on the right";
  EXPECT_LT(box.correlation, 0.8);

  // Far off, the same box is nearly a point again.
  const Heard far = Hear({200, 0, 40}, &wall);
  const Heard farPoint = Hear({200, 0, 40}, nullptr);
  EXPECT_NEAR(far.BalanceDb(), farPoint.BalanceDb(), 3.0);
}

// A one-shot box ends with its lagging source's last frames still to come:
// they ring out after the voice's last frame, as for the sound followed by
// silence.
TEST_F(ZoomFxRender, AOneShotBoxRingsOutAfterItsLastFrame) {
  const std::vector<int16_t> burst = Noise(1000);
  std::vector<int16_t> padded = burst;
  padded.resize(burst.size() + 4000, 0);
  const ZoomFxBox wall = Box({-0.1f, -1, -4}, {0.1f, 1, 4});
  StereoFrames heard[2];
  for (int i = 0; i < 2; ++i) {
    auto voice = MakeBuffer(i == 0 ? burst : padded, kRateHz, 1, DSBCAPS_CTRL3D);
    ASSERT_EQ(voice->Query3DBuffer()->SetPosition(2, 0, 0.5f, DS3D_IMMEDIATE), kDsOk);
    ASSERT_EQ(SetBox(*voice, wall), kDsOk);
    ASSERT_EQ(voice->Play(0), kDsOk);
    heard[i] = Render(1010);
    const StereoFrames rest = Render(2000);
    heard[i].left.insert(heard[i].left.end(), rest.left.begin(), rest.left.end());
    heard[i].right.insert(heard[i].right.end(), rest.right.begin(), rest.right.end());
  }
  double tailEnergy = 0.0;
  for (size_t f = 1010; f < heard[1].left.size(); ++f)
    tailEnergy += heard[1].left[f] * heard[1].left[f] + heard[1].right[f] * heard[1].right[f];
  EXPECT_GT(tailEnergy, 1e-3);  // the lagging source is still sounding
  for (size_t f = 0; f < heard[1].left.size(); ++f) {
    ASSERT_NEAR(heard[0].left[f], heard[1].left[f], 1.5f / 32768) << "frame " << f;
    ASSERT_NEAR(heard[0].right[f], heard[1].right[f], 1.5f / 32768) << "frame " << f;
  }
}

TEST_F(ZoomFxRender, AListenerInsideHearsAnEvenBalance) {
  // Boxes around the listener, their voices' positions to one side.
  struct Case {
    DsVector position;
    ZoomFxBox box;
  };
  const Case cases[] = {
      {{3, 0, 0}, Box({-5, -1, -5}, {5, 1, 5})},
      {{0, 0, 4}, Box({-1, -1, -6}, {1, 1, 6})},
      {{-2, 1, 0}, ZoomFxBox{{-3, -3, -3}, {3, 3, 3}, {1, 0, 1}, {0, 1, 0}, 0}},
  };
  for (const Case& c : cases) {
    const Heard heard = Hear(c.position, &c.box);
    EXPECT_NEAR(heard.BalanceDb(), 0.0, 1.0);
    EXPECT_LT(std::fabs(heard.correlation), 0.2);
  }
}

TEST_F(ZoomFxRender, AttenuationFollowsTheNearestPoint) {
  // Minimum distance 1, rolloff 1: 6 dB down per doubling of distance.
  struct Case {
    DsVector position;
    ZoomFxBox box;
    double nearestDistance;
  };
  const Case cases[] = {
      {{10, 0, 0}, Box({-5, -1, -1}, {5, 1, 1}), 5.0},
      {{0, 0, 16}, Box({-1, -1, -12}, {1, 1, 0}), 4.0},
      {{0, 0, -20}, Box({-1, -1, 0}, {1, 1, 10}), 10.0},
  };
  const Heard reference = Hear({0, 0, 1}, nullptr);  // at the minimum distance
  for (const Case& c : cases) {
    const Heard heard = Hear(c.position, &c.box);
    EXPECT_NEAR(heard.PowerDb() - reference.PowerDb(), -20.0 * std::log10(c.nearestDistance), 1.0)
        << c.position.x << ", " << c.position.z;
  }
}

TEST_F(ZoomFxRender, MacroFxLiftsTheNearEarCloserThanAMetre) {
  // A small box 30 cm to the right.
  const DsVector position{0.4f, 0, 0};
  // Quiet enough that the lifted ear stays below full scale, where the output
  // limiter would turn both ears down.
  const double quiet = 1500.0;
  const Heard off = Hear(position, &(const ZoomFxBox&)Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 0), quiet);
  const Heard on = Hear(position, &(const ZoomFxBox&)Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 1), quiet);
  EXPECT_GT(10.0 * std::log10(on.rightPower / off.rightPower), 3.0);
  EXPECT_NEAR(10.0 * std::log10(on.leftPower / off.leftPower), 0.0, 0.5) << "the far ear stays";
  // Two metres away, MacroFX changes nothing.
  const DsVector far{2.0f, 0, 0};
  const Heard farOff = Hear(far, &(const ZoomFxBox&)Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 0));
  const Heard farOn = Hear(far, &(const ZoomFxBox&)Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 1));
  EXPECT_DOUBLE_EQ(farOn.rightPower, farOff.rightPower);
}

}  // namespace
}  // namespace tavrik::platform::testing
