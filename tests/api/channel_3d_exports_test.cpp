// The 3D parameters of voices through the exports, on the scriptable device:
// the stored record, what the device receives and when, the checks in
// order, and the percent units of the cone's outside volume.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <functional>

#include "api/error_names.h"
#include "engine/volume_curve.h"
#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

// Compares exactly: the values pass through unchanged, so no tolerance is needed.
bool Same(const DsVector& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class Channel3DExports : public SpaceTest {};

TEST_F(Channel3DExports, PositionAndVelocityReachTheVoiceAndReadBack) {
  ScriptedDeviceState& device = OpenOn(Device());
  const int32_t voice = Voice3D();
  const Vector3 position{3.0f, -1.0f, 2.5f}, velocity{0.0f, 0.0f, -10.0f};

  ASSERT_EQ(TAVRIK_Channel_Set3DPosition(voice, &position), 1);
  std::vector<std::string> lines = LastCall();
  // A set logs four lines: the call, then one line per axis.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "\t\t[in]Position->x = 3.000000");
  EXPECT_EQ(lines[3], "\t\t[in]Position->z = 2.500000");
  ASSERT_EQ(TAVRIK_Channel_SetVelocity(voice, &velocity), 1);
  EXPECT_EQ(LastCall()[3], "\t\t[in]Velocity->z = -10.000000");
  // The scripted device's buffer holds what the voice sent it, so these checks cover the device
  // side and not only the stored record.
  EXPECT_TRUE(Same(BufferOf(voice).params3D.vPosition, position));
  EXPECT_TRUE(Same(BufferOf(voice).params3D.vVelocity, velocity));

  Vector3 got{};
  ASSERT_EQ(TAVRIK_Channel_Get3DPosition(voice, &got), 1);
  EXPECT_TRUE(Same(DsVector{got.x, got.y, got.z}, position));
  lines = LastCall();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("TAVRIK_Channel_Get3DPosition(0x", 0), 0u);
  EXPECT_EQ(lines[2], "\t\t[out]Position->y = -1.000000");
  ASSERT_EQ(TAVRIK_Channel_GetVelocity(voice, &got), 1);
  EXPECT_EQ(got.z, -10.0f);
  EXPECT_EQ(LastCall()[3], "\t\t[out]Velocity->z = -10.000000");

  // The same values again make no device call.
  const int before = device.Calls(ScriptedOp::Buffer3DSet);
  EXPECT_EQ(TAVRIK_Channel_Set3DPosition(voice, &position), 1);
  EXPECT_EQ(TAVRIK_Channel_SetVelocity(voice, &velocity), 1);
  // A distance of 0 keeps the one in force, so 0, 0 changes nothing either.
  EXPECT_EQ(TAVRIK_Channel_SetMinMaxDistance(voice, 0.0f, 0.0f), 1);
  EXPECT_EQ(device.Calls(ScriptedOp::Buffer3DSet), before);
  const Vector3 moved{3.0f, -1.0f, 2.0f};
  // Changing one axis by 0.5 is enough for exactly one more Buffer3DSet.
  EXPECT_EQ(TAVRIK_Channel_Set3DPosition(voice, &moved), 1);
  EXPECT_EQ(device.Calls(ScriptedOp::Buffer3DSet), before + 1);
}

// What each export answers on a 2D voice, a handle of no voice, a missing
// pointer, and with no sound device, and how its error line is written.
TEST_F(Channel3DExports, CodesOnTwoDVoicesMissingVoicesAndPointers) {
  Vector3 v{1, 2, 3};
  float minDist = -1.0f, maxDist = -1.0f;
  int32_t angle = 0;
  struct Case {
    const char* what;
    std::function<int32_t(int32_t)> call;
    int32_t on2D, noVoice;
    const char* errorPrefix;  // "error = " or "\t\terror = "
    std::function<int32_t(int32_t)> withoutPointers;  // on a 3D voice; none for an export without pointers
    int32_t noPointer;
  };
  // Positions and velocities give -15 on a 2D voice, while distances and cones give -13,
  // TAVRIK_ERROR_SET_CHANNEL_PARAM; GetMinMaxDistance succeeds there. The position exports write
  // an untabbed error line, the others a tabbed one. A missing pointer gives -4, except
  // GetConeParameters with every output null, which has nothing to write and returns 1.
  const Case cases[] = {
      {"Set3DPosition", [&](int32_t c) { return TAVRIK_Channel_Set3DPosition(c, &v); }, -15, -12, "error = ",
       [](int32_t c) { return TAVRIK_Channel_Set3DPosition(c, nullptr); }, -4},
      {"Get3DPosition", [&](int32_t c) { return TAVRIK_Channel_Get3DPosition(c, &v); }, -15, -12, "error = ",
       [](int32_t c) { return TAVRIK_Channel_Get3DPosition(c, nullptr); }, -4},
      {"SetVelocity", [&](int32_t c) { return TAVRIK_Channel_SetVelocity(c, &v); }, -15, -12, "\t\terror = ",
       [](int32_t c) { return TAVRIK_Channel_SetVelocity(c, nullptr); }, -4},
      {"GetVelocity", [&](int32_t c) { return TAVRIK_Channel_GetVelocity(c, &v); }, -15, -12, "\t\terror = ",
       [](int32_t c) { return TAVRIK_Channel_GetVelocity(c, nullptr); }, -4},
      {"SetMinMaxDistance", [](int32_t c) { return TAVRIK_Channel_SetMinMaxDistance(c, 2.0f, 20.0f); }, -13, -12,
       "\t\terror = ", nullptr, 0},
      {"GetMinMaxDistance", [&](int32_t c) { return TAVRIK_Channel_GetMinMaxDistance(c, &minDist, &maxDist); }, 1,
       -12, "\t\terror = ", [](int32_t c) { return TAVRIK_Channel_GetMinMaxDistance(c, nullptr, nullptr); }, -4},
      {"SetConeParameters", [&](int32_t c) { return TAVRIK_Channel_SetConeParameters(c, &v, 90, 180, 50); }, -13,
       -12, "\t\terror = ", [](int32_t c) { return TAVRIK_Channel_SetConeParameters(c, nullptr, 90, 180, 50); },
       -4},
      {"GetConeParameters",
       [&](int32_t c) { return TAVRIK_Channel_GetConeParameters(c, &v, &angle, &angle, &angle); }, -13, -12,
       "\t\terror = ",
       [](int32_t c) { return TAVRIK_Channel_GetConeParameters(c, nullptr, nullptr, nullptr, nullptr); }, 1},
  };

  // With no device, every export answers -1, TAVRIK_ERROR_NO_SOUND, whatever the handle.
  UseDevices({}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(0x101), -1);
  }
  // The library is reset so the scripted device can be opened for the rest of the test.
  ResetLibrary();

  OpenOn(Device());
  const int32_t twoD = Voice2D();
  const int32_t threeD = Voice3D();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(twoD), c.on2D);
    if (c.on2D < 0) {
      EXPECT_EQ(LastCall().back(), c.errorPrefix + std::string(api::ErrorName(c.on2D)));
    }
    // 0x7F0F names no voice; every export gives -12 and logs TAVRIK_ERROR_CHANNEL_NOT_FOUND with
    // its own prefix.
    EXPECT_EQ(c.call(0x7F0F), c.noVoice);
    EXPECT_EQ(LastCall().back(), c.errorPrefix + std::string("TAVRIK_ERROR_CHANNEL_NOT_FOUND"));
    // SetMinMaxDistance takes no pointers, so it has no such case.
    if (c.withoutPointers) {
      EXPECT_EQ(c.withoutPointers(threeD), c.noPointer);
    }
  }
  // A 2D voice has no distances: both read as 0.0.
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(twoD, &minDist, &maxDist), 1);
  EXPECT_EQ(minDist, 0.0f);
  EXPECT_EQ(maxDist, 0.0f);
}

TEST_F(Channel3DExports, DistanceOfZeroKeepsTheOneInForce) {
  OpenOn(Device());
  const int32_t voice = Voice3D();
  float minDist = 0.0f, maxDist = 0.0f;
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(voice, &minDist, &maxDist), 1);
  // A new voice starts with the device's minimum distance of 1.0.
  EXPECT_EQ(minDist, 1.0f) << "the device's own";

  ASSERT_EQ(TAVRIK_Channel_SetMinMaxDistance(voice, 0.0f, 50.0f), 1);
  // The call line logs the arguments as given, including the 0, even though the 0 is not stored.
  EXPECT_EQ(LastCall()[0].substr(LastCall()[0].find(", ")), ", 0.000000, 50.000000)");
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(voice, &minDist, &maxDist), 1);
  EXPECT_EQ(minDist, 1.0f);
  EXPECT_EQ(maxDist, 50.0f);
  EXPECT_EQ(LastCall()[1], "\t\t*MinDist = 1.000000");
  EXPECT_EQ(LastCall()[2], "\t\t*MaxDist = 50.000000");
  // The device buffer gets the new maximum of 50.
  EXPECT_EQ(BufferOf(voice).params3D.flMaxDistance, 50.0f);

  // This time the maximum is the zero, so 50 stays and the minimum becomes 4.
  ASSERT_EQ(TAVRIK_Channel_SetMinMaxDistance(voice, 4.0f, 0.0f), 1);
  float only = 0.0f;
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(voice, nullptr, &only), 1);
  EXPECT_EQ(only, 50.0f);
  // A null output is neither written nor logged: only the call line and the one distance asked for
  // appear.
  EXPECT_EQ(LastCall().size(), 2u);
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(voice, &only, nullptr), 1);
  EXPECT_EQ(only, 4.0f);
}

// Each percentage is set after another one and reads back unchanged; 100
// percent (device value 0) and an inside angle of 0 are settings like any
// other, not "leave as it is".
TEST_F(Channel3DExports, EveryOutsideVolumePercentageReadsBackUnchanged) {
  OpenOn(Device());
  const int32_t voice = Voice3D();
  const Vector3 orientation{0, 0, -1};
  // Alternating the inside angle between 0 and 90 makes each set differ from the one before. That
  // way an inside angle of 0 is checked as a value and not as "leave unchanged".
  for (int32_t percent = 0; percent <= 100; ++percent) {
    SCOPED_TRACE(percent);
    const int32_t inside = percent % 2 == 0 ? 0 : 90;
    ASSERT_EQ(TAVRIK_Channel_SetConeParameters(voice, &orientation, inside, 180, percent), 1);
    int32_t volume = -1, insideBack = -1;
    ASSERT_EQ(TAVRIK_Channel_GetConeParameters(voice, nullptr, &insideBack, nullptr, &volume), 1);
    EXPECT_EQ(volume, percent);
    EXPECT_EQ(insideBack, inside);
    // The stored device value is whatever engine::VolumeToDevice gives for the percentage, and
    // reading it back turns it into the same percentage.
    EXPECT_EQ(BufferOf(voice).params3D.lConeOutsideVolume, engine::VolumeToDevice(percent));
  }
  ASSERT_EQ(TAVRIK_Channel_SetConeParameters(voice, &orientation, 90, 180, 30), 1);
  // 30 percent becomes -4317 on the device, and 100 percent becomes 0.
  EXPECT_EQ(BufferOf(voice).params3D.lConeOutsideVolume, -4317);
  ASSERT_EQ(TAVRIK_Channel_SetConeParameters(voice, &orientation, 90, 180, 100), 1);
  EXPECT_EQ(BufferOf(voice).params3D.lConeOutsideVolume, 0);
}

TEST_F(Channel3DExports, ConeParametersAreCheckedLoggedAndWrittenToTheOutputsGiven) {
  OpenOn(Device());
  const int32_t voice = Voice3D();
  const Vector3 orientation{0.5f, 0.0f, -1.0f};
  const struct {
    int32_t inside, outside, volume;
    bool withOrientation;
    int32_t expected;
  } cases[] = {
      {361, 180, 50, true, -4}, {90, 361, 50, true, -4}, {-1, 180, 50, true, -4}, {90, 180, 101, true, -4},
      {90, 180, -1, true, -4},  {90, 180, 50, false, -4}, {360, 360, 0, true, 1},  {45, 120, 30, true, 1},
  };
  // Angles above 360 or below 0, volumes outside 0 to 100 and a missing orientation give -4. The
  // case 360, 360, 0 is accepted, and the last case, 45, 120, 30, is what the getter below must
  // read.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inside << " " << c.outside << " " << c.volume);
    EXPECT_EQ(TAVRIK_Channel_SetConeParameters(voice, c.withOrientation ? &orientation : nullptr, c.inside,
                                               c.outside, c.volume),
              c.expected);
  }
  // These are the lines of the last set, 45, 120, 30, with the orientation's x logged as 0.5.
  const std::vector<std::string> setLines = LastCall();
  ASSERT_EQ(setLines.size(), 4u);
  EXPECT_EQ(setLines[1], "\t\t[in]Orientation->x = 0.500000");

  Vector3 got{};
  int32_t inside = 0, outside = 0, volume = 0;
  ASSERT_EQ(TAVRIK_Channel_GetConeParameters(voice, &got, &inside, &outside, &volume), 1);
  // The getter's lines pad each name so the equals signs line up, unlike the setters' lines.
  const std::vector<std::string> expected = {
      "\t\t[out]Orientation->x    = 0.500000", "\t\t[out]Orientation->y    = 0.000000",
      "\t\t[out]Orientation->z    = -1.000000", "\t\t[out]*InsideConeAngle  = 45",
      "\t\t[out]*OutsideConeAngle = 120",       "\t\t[out]*OutsideVolume    = 30",
  };
  const std::vector<std::string> lines = LastCall();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);

  // Only the outside volume asked for: only it is written and logged.
  int32_t onlyVolume = -1;
  ASSERT_EQ(TAVRIK_Channel_GetConeParameters(voice, nullptr, nullptr, nullptr, &onlyVolume), 1);
  EXPECT_EQ(onlyVolume, 30);
  EXPECT_EQ(LastCall().size(), 2u);
}

TEST_F(Channel3DExports, DeferredModeAppliesVoiceSettingsAtUpdate) {
  // The second argument opens the device in deferred mode, so voice 3D changes wait for
  // TAVRIK_Listener_Update.
  OpenOn(Device(), 1);
  const int32_t voice = Voice3D({0, 0, 1});
  (void)TAVRIK_Listener_Update();  // the voice's creation was deferred too
  const Vector3 position{9, 0, 0};
  ASSERT_EQ(TAVRIK_Channel_Set3DPosition(voice, &position), 1);
  Vector3 got{};
  ASSERT_EQ(TAVRIK_Channel_Get3DPosition(voice, &got), 1);
  EXPECT_EQ(got.x, 9.0f) << "the getter answers at once";
  EXPECT_EQ(BufferOf(voice).params3D.vPosition.x, 0.0f) << "the device plays on from the old place";
  // Until the update, the new position sits in params3DPending while params3D keeps the one the
  // device plays.
  EXPECT_EQ(BufferOf(voice).params3DPending.vPosition.x, 9.0f);
  // The update moves the pending position into the device's live settings.
  ASSERT_EQ(TAVRIK_Listener_Update(), 1);
  EXPECT_EQ(BufferOf(voice).params3D.vPosition.x, 9.0f);
}

TEST_F(Channel3DExports, RefusedRecordGivesSetChannelParamAndTheRecordKeepsTheNewValue) {
  ScriptedDeviceState& device = OpenOn(Device());
  const int32_t voice = Voice3D();
  {
    // The scripted device's spec is shared with its own calls, so it is changed under its mutex.
    std::lock_guard lock(device.mutex);
    device.spec.refused.insert(ScriptedOp::Buffer3DSet);
  }
  const Vector3 position{4, 4, 4};
  // A refused Buffer3DSet gives -13, and the position export logs its error line without tabs.
  EXPECT_EQ(TAVRIK_Channel_Set3DPosition(voice, &position), -13);
  EXPECT_EQ(LastCall().back(), "error = TAVRIK_ERROR_SET_CHANNEL_PARAM");
  EXPECT_EQ(TAVRIK_Channel_SetMinMaxDistance(voice, 2.0f, 8.0f), -13);
  Vector3 got{};
  // The record kept the refused values, so the getters return them even though the device never
  // took them.
  ASSERT_EQ(TAVRIK_Channel_Get3DPosition(voice, &got), 1);
  EXPECT_EQ(got.y, 4.0f);
  float maxDist = 0.0f;
  ASSERT_EQ(TAVRIK_Channel_GetMinMaxDistance(voice, nullptr, &maxDist), 1);
  EXPECT_EQ(maxDist, 8.0f);
}

}  // namespace
}  // namespace tavrik
