// The EAX exports on our own mixer (render-on-demand driver): it is an EAX 3
// device, every preset applies, and the room and a voice's EAX values are
// heard.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <algorithm>
#include <cstdlib>

#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

class EaxRender : public SpaceTest {
 protected:
  void Open() {
    UseRenderDriver();
    InitParams params{};
    ASSERT_EQ(TAVRIK_Init(&params), 1);
  }
  int32_t LoopingVoiceAtTheListener() {
    engine::VoiceRequest request = Request(LoadConstantSound(16000, 10000), 1, 1);
    request.position = engine::Vector3{0.0f, 0.0f, 0.5f};
    request.maxDistance = 1000.0f;
    const engine::CreateResult created = Play3D(request);
    EXPECT_TRUE(created.Succeeded());
    return static_cast<int32_t>(created.handle);
  }
  // The largest sample of the second half of frameCount rendered frames.
  int Loudest(uint32_t frameCount = 8192) {
    const std::vector<uint8_t> bytes = render_->Render(frameCount);
    int loudest = 0;
    for (size_t i = bytes.size() / 2; i + 1 < bytes.size(); i += 2)
      loudest = std::max(loudest, std::abs(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8))));
    return loudest;
  }
};

TEST_F(EaxRender, OurDeviceIsAnEax3DeviceWhoseRoomAndVoicesAreHeard) {
  Open();
  EXPECT_EQ(TAVRIK_GetEAXVersion(), 3);
  for (int32_t preset = -1; preset <= 25; ++preset) EXPECT_EQ(TAVRIK_Listener_EAX_SetPreset(preset), 1) << preset;
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(5), 1);
  TAVRIK_EaxListenerProperties room{};
  ASSERT_EQ(TAVRIK_Listener_EAX_GetProperties(3, &room), 1);
  EXPECT_EQ(room.V3.Environment, 5u);
  EXPECT_FLOAT_EQ(room.V3.EnvironmentSize, 11.6f);

  const int32_t voice = LoopingVoiceAtTheListener();
  TAVRIK_EaxChannelProperties values{};
  ASSERT_EQ(TAVRIK_Channel_EAX_GetProperties(voice, 3, &values), 1);
  EXPECT_EQ(values.V3.Flags, 7u);
  values.V3.Direct = -10000;
  ASSERT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 3, &values), 1);
  // The room alone: heard in the stone room, silent with the room off.
  EXPECT_GT(Loudest(), 100);
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(-1), 1);
  // The room's tail rings out over at most 2 s instead of being cut; then
  // nothing is heard.
  EXPECT_EQ(Loudest(5 * 44100), 0);
  // A version 1 reverb mix of 0 takes the voice out of a room that is on.
  ASSERT_EQ(TAVRIK_Listener_EAX_SetPreset(0), 1);
  EXPECT_GT(Loudest(), 100);
  values.V1.Mix = 0.0f;
  ASSERT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 1, &values), 1);
  Loudest(4 * 44100);  // the tail dies away
  EXPECT_EQ(Loudest(), 0);
  // Out of range: refused by the device, and reported.
  values.V1.Mix = 2.0f;
  EXPECT_EQ(TAVRIK_Channel_EAX_SetProperties(voice, 1, &values), TAVRIK_ERROR_SET_EAX_PARAM);
}

}  // namespace
}  // namespace tavrik
