// The ZoomFX exports on scriptable devices with and without ZoomFX: records
// pass to the voice's buffer and back unchanged, with their lines; the codes.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <cstring>

#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

class ZoomFxExports : public SpaceTest {
 protected:
  static ZoomFxProperties Record() {
    return ZoomFxProperties{{-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 3};
  }
};

// The record gives min, max, front and top different values and MacroFX 3, so each field shows in
// its own logged line and a byte compare catches any field that is moved or dropped.
TEST_F(ZoomFxExports, RecordsPassUnchangedBothWays) {
  OpenOn(Device({}, true));
  const int32_t voice = Voice3D();
  const ZoomFxProperties record = Record();
  ASSERT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(voice, &record), 1);
  const std::vector<std::string> in = {
      "\t\t[in]Properties->Min     = [-1.000000, -2.000000, -3.000000]",
      "\t\t[in]Properties->Max     = [1.000000, 2.000000, 3.000000]",
      "\t\t[in]Properties->Front   = [0.000000, 0.000000, 1.000000]",
      "\t\t[in]Properties->Top     = [0.000000, 1.000000, 0.000000]",
      "\t\t[in]Properties->MacroFX = 3",
  };
  std::vector<std::string> lines = LastCall();
  // The first line of the call is skipped, so the comparison covers only the five input lines, one
  // for each field of the record.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), in);
  ScriptedBuffer& buffer = BufferOf(voice);
  std::vector<uint8_t> stored = Stored(buffer, DSPROPSETID_ZOOMFX_BufferProperties);
  // 52 bytes are the four three-float vectors (48 bytes) plus the four-byte MacroFX.
  ASSERT_EQ(stored.size(), 52u);
  EXPECT_EQ(std::memcmp(stored.data(), &record, 52), 0);

  // The device's own view of the voice comes back as it holds it.
  ZoomFxProperties held = record;
  held.Max = {4.0f, 4.0f, 4.0f};
  held.MacroFX = -7;
  // Changing the bytes stored in the buffer makes Get read values that differ from what Set wrote,
  // so a match shows that the result comes from the buffer.
  for (auto& property : buffer.properties)
    if (property.set == DSPROPSETID_ZOOMFX_BufferProperties) std::memcpy(property.data.data(), &held, 52);
  ZoomFxProperties back{};
  ASSERT_EQ(TAVRIK_Channel_ZOOMFX_GetProperties(voice, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &held, 52), 0);
  lines = LastCall();
  // There are six lines: the call line and then one output line per field. Index 2 is Max and
  // index 5 is MacroFX.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], "\t\t[out]Properties->Max     = [4.000000, 4.000000, 4.000000]");
  EXPECT_EQ(lines[5], "\t\t[out]Properties->MacroFX = -7");
}

TEST_F(ZoomFxExports, CodesWithAndWithoutZoomFx) {
  ZoomFxProperties record = Record();
  UseDevices({}, false);
  EXPECT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(0x101, &record), -1);
  EXPECT_EQ(TAVRIK_Channel_ZOOMFX_GetProperties(0x101, &record), -1);
  ResetLibrary();

  // Before TAVRIK_Init the device's support is not known yet.
  UseDevices({Device({}, true)});
  // A ZoomFX device is listed, but before TAVRIK_Init the same call returns -21 and not -1.
  EXPECT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(0x101, &record), -21);
  ResetLibrary();

  for (bool zoomFx : {false, true}) {
    SCOPED_TRACE(zoomFx ? "ZoomFX" : "no ZoomFX");
    // Each round starts from a fresh library and engine, so voices and refusals from the round
    // before do not carry over.
    ResetLibraryAndEngine();
    ScriptedDeviceState& device = OpenOn(Device({false, true, true, true}, zoomFx));
    const int32_t twoD = Voice2D();
    const int32_t threeD = Voice3D();
    // Without ZoomFX, every call with a record returns -21 whatever the channel. With ZoomFX, a 2D
    // voice returns -22 on set and -23 on get, and the unknown handle returns -12. A null record
    // returns -4 in both rounds, so that check comes before the support check.
    const struct {
      int32_t channel;
      bool withRecord;
      int32_t set, get;
    } cases[] = {
        {threeD, true, zoomFx ? 1 : -21, zoomFx ? 1 : -21},
        {twoD, true, zoomFx ? -22 : -21, zoomFx ? -23 : -21},
        {0x7F0F, true, zoomFx ? -12 : -21, zoomFx ? -12 : -21},
        {threeD, false, -4, -4},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "channel " << c.channel);
      EXPECT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(c.channel, c.withRecord ? &record : nullptr), c.set);
      EXPECT_EQ(TAVRIK_Channel_ZOOMFX_GetProperties(c.channel, c.withRecord ? &record : nullptr), c.get);
    }
    if (!zoomFx) continue;
    {
      // The refusal list is changed under the device's mutex, which guards its scripted state.
      std::lock_guard lock(device.mutex);
      device.spec.refused = {ScriptedOp::PropertySet, ScriptedOp::PropertyGet};
    }
    EXPECT_EQ(TAVRIK_Channel_ZOOMFX_SetProperties(threeD, &record), -22);
    EXPECT_EQ(LastCall().back(), "\t\terror = TAVRIK_ERROR_SET_ZOOMFX_PARAM");
    // MacroFX 99 differs from anything the buffer holds, so it still reading 99 shows that a
    // refused Get leaves the caller's record untouched.
    ZoomFxProperties untouched = Record();
    untouched.MacroFX = 99;
    EXPECT_EQ(TAVRIK_Channel_ZOOMFX_GetProperties(threeD, &untouched), -23);
    EXPECT_EQ(untouched.MacroFX, 99);
  }
}

}  // namespace
}  // namespace tavrik
