// The HRTF algorithms and ZoomFX of our mixer seen through the exports: the
// device list, the capability report and TAVRIK_Set3DAlgorithm offer
// algorithms 2 and 3 when the measured responses are installed and refuse
// them when the data path points elsewhere; ZoomFX records reach a voice.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <algorithm>
#include <cstring>

#include "hrtf/hrtf_data.h"
#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

class HrtfExports : public SpaceTest {
 protected:
  void TearDown() override {
    HrtfDataSet::SetDataPathForTests("");
    SpaceTest::TearDown();
  }
  bool Reported(const std::string& line) {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(HrtfExports, AlgorithmsTwoAndThreeFollowTheData) {
  if (!HrtfDataSet::ForRate(44100)) GTEST_SKIP() << "no HRTF data at " << HrtfDataSet::DataPath();
  struct Case {
    const char* dataPath;  // empty: the installed data
    bool offered;
  };
  const Case cases[] = {{"", true}, {"/nonexistent/hrtf.sofa", false}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataPath);
    ResetLibraryAndEngine();
    HrtfDataSet::SetDataPathForTests(c.dataPath);
    UseRenderDriver();
    InitParams params{};
    ASSERT_EQ(TAVRIK_Init(&params), 1);
    EXPECT_EQ(Reported("\t\tALG_3D_FULL"), c.offered);
    EXPECT_EQ(Reported("\t\tALG_3D_LIGTH"), c.offered);
    const int32_t refused = c.offered ? 1 : TAVRIK_ERROR_ALGORITHM;
    EXPECT_EQ(TAVRIK_Set3DAlgorithm(2), refused);
    EXPECT_EQ(TAVRIK_Set3DAlgorithm(3), refused);
    EXPECT_EQ(TAVRIK_Set3DAlgorithm(1), 1) << "the others stay";

    // ZoomFX does not need the data.
    DeviceCaps caps{};
    ASSERT_EQ(TAVRIK_GetDeviceCaps(0, &caps), 1);
    EXPECT_EQ(caps.Flags & 0x100, 0x100);
  }
}

TEST_F(HrtfExports, ZoomFxRecordsReachAVoiceOfOurMixer) {
  UseRenderDriver();
  InitParams params{};
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  engine::VoiceRequest request = Request(LoadConstantSound(16000, 1000), 1, 1);
  request.position = engine::Vector3{1, 0, 1};
  request.maxDistance = 1000.0f;
  const engine::CreateResult created = Play3D(request);
  ASSERT_TRUE(created.Succeeded());
  const int32_t voice = static_cast<int32_t>(created.handle);
  const ZoomFxProperties record{{-1, -2, -3}, {1, 2, 3}, {0, 0, 1}, {0, 1, 0}, 1};
  ASSERT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(voice, &record), 1);
  ZoomFxProperties back{};
  ASSERT_EQ(TAVRIK_Channel_ZOOMFX_GetProperties(voice, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0);
}

}  // namespace
}  // namespace tavrik
