// Changing the room while a voice plays: environments, the room's size and
// the room turned off are heard without a jump beyond the signal's own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "mixer/eax_environments.h"
#include "mixer/eax_properties.h"
#include "render_fixture.h"

namespace tavrik::platform::testing {
namespace {

constexpr uint32_t kRateHz = 48000;

// The largest change of slope from one frame to the next (the second
// difference), as a share of the largest level. A tone and its room change
// slope smoothly, by a small share of their level each frame, however the
// level swells as a new room builds up; a jump of the output changes it by
// the size of the jump.
float LargestJump(const StereoFrames& out) {
  float jump = 0.0f;
  float peak = 1.0f / 32768;
  for (const std::vector<float>* side : {&out.left, &out.right}) {
    const std::vector<float>& v = *side;
    for (size_t i = 2; i < v.size(); ++i) {
      jump = std::max(jump, std::fabs(v[i] - 2.0f * v[i - 1] + v[i - 2]));
      peak = std::max(peak, std::fabs(v[i]));
    }
  }
  return jump / peak;
}

class RoomChangeTest : public RenderFixture {
 protected:
  // A looping 3D voice at the listener, dry and wet, in the room.
  void Play(const EaxListener3& room) {
    OpenDevice(kRateHz, 16, 2);
    buffer_ = MakeBuffer(Sine(4800, 500.0 / kRateHz, 12000.0), kRateHz, 1, DSBCAPS_CTRL3D);
    ASSERT_EQ(buffer_->Play(DSBPLAY_LOOPING), kDsOk);
    SetRoom(room);
  }
  void SetRoom(const EaxListener3& room) {
    ASSERT_EQ(buffer_->QueryPropertySet()->Set(DSPROPSETID_EAX30_ListenerProperties, 1, nullptr, 0, &room,
                                               sizeof(room)),
              kDsOk);
  }
  // The largest jump of half a second rendered after a second in the room.
  float SteadyJump(const EaxListener3& room) {
    Play(room);
    Render(kRateHz);
    return LargestJump(Render(kRateHz / 2));
  }

  std::shared_ptr<SoundBuffer> buffer_;
};

EaxListener3 Environment(uint32_t environment) { return EaxEnvironment(environment); }
EaxListener3 Edited(uint32_t environment, const std::function<void(EaxListener3&)>& edit) {
  EaxListener3 room = EaxEnvironment(environment);
  edit(room);
  return room;
}

TEST_F(RoomChangeTest, SwitchesJumpNoMoreThanTheSignalDoes) {
  struct Switch {
    const char* name;
    EaxListener3 from, to;
  };
  const Switch switches[] = {
      {"generic to bathroom", Environment(0), Environment(3)},
      {"generic to room", Environment(0), Environment(2)},
      {"drugged to hallway", Environment(22), Environment(9)},
      {"arena to padded cell", Environment(9), Environment(1)},
      {"room grows", Environment(0), Edited(0, [](EaxListener3& r) { r.environmentSize = 40.0f; })},
      {"echo comes", Environment(0), Edited(0, [](EaxListener3& r) { r.echoDepth = 1.0f; })},
      {"room off", Environment(22), Edited(22, [](EaxListener3& r) { r.room = -10000; })},
  };
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    const float steady = std::max(SteadyJump(s.from), SteadyJump(s.to));
    Play(s.from);
    Render(kRateHz);
    SetRoom(s.to);
    // Several rooms' worth of changes in a row: each waits for the last.
    const float switched = LargestJump(Render(kRateHz / 2));
    EXPECT_LE(switched, 1.25f * steady) << "steady " << steady << ", switched " << switched;
    std::printf("%s: largest jump %.4f of the peak, steady %.4f\n", s.name, switched, steady);
  }
}

TEST_F(RoomChangeTest, AChangeEveryPassStaysSmooth) {
  const float steady = std::max(SteadyJump(Environment(0)), SteadyJump(Environment(3)));
  Play(Environment(0));
  Render(kRateHz);
  float step = 0.0f;
  for (int pass = 0; pass < 100; ++pass) {
    EaxListener3 room = Environment(pass % 2 == 0 ? 3 : 0);
    room.environmentSize = 2.0f + 0.5f * static_cast<float>(pass);
    SetRoom(room);
    step = std::max(step, LargestJump(Render(480)));
  }
  EXPECT_LE(step, 1.25f * steady) << "steady " << steady << ", changing " << step;
}

}  // namespace
}  // namespace tavrik::platform::testing
