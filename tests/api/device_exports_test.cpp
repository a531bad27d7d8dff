/*
 * These tests cover the device-listing exports (count, name and caps) against a scripted list set
 * by UseDevices. Each test checks the result, the lines the call logs and the order of the
 * argument checks. WithoutStamp strips the first line's prefix before it is compared; the lines
 * after it are compared whole. With no devices, every export but the count reports
 * TAVRIK_ERROR_NO_SOUND ahead of any argument check.
 */
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <cstring>
#include <string>

#include "library_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::LibraryTest;
using testing::PlainDevice;
using testing::WithoutStamp;

class DeviceExports : public LibraryTest {
 protected:
  // The first card gets full caps, EAX versions 1 and 3 and zoomFx; the second is plain with its
  // own identifier. This gives one card whose caps read as non-zero and one whose caps read as
  // zero.
  void TwoCards() {
    ScriptedDeviceSpec first = PlainDevice("First card");
    first.caps = FullFeaturedCaps();
    first.eax = {false, true, false, true};
    first.zoomFx = true;
    ScriptedDeviceSpec second = PlainDevice("Second card");
    second.identifier = Guid{2, 0, 0, {}};
    UseDevices({first, second});
  }
};

TEST_F(DeviceExports, GetNumDeviceCountsTheListAndLogsItsResult) {
  TwoCards();
  EXPECT_EQ(TAVRIK_GetNumDevice(), 2);
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[0]), "TAVRIK_GetNumDevice()");
  EXPECT_EQ(lines[1], "\t\tresult = 2");
}

TEST_F(DeviceExports, GetDeviceNameCopiesAsMuchAsFits) {
  TwoCards();
  char name[64];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(TAVRIK_GetDeviceName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Second card");

  std::memset(name, 'x', sizeof name);
  // The length counts the terminating zero: 6 leaves room for "First" plus '\0', and name[6] keeps
  // its 'x'.
  EXPECT_EQ(TAVRIK_GetDeviceName(0, name, 6), 1);
  EXPECT_STREQ(name, "First");
  EXPECT_EQ(name[6], 'x');

  // With a length of 1 only the zero is written; name[1] is still the 'i' of the earlier "First".
  EXPECT_EQ(TAVRIK_GetDeviceName(0, name, 1), 1);  // only the terminating zero
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(name[1], 'i');

  auto lines = CallLines();
  ASSERT_GE(lines.size(), 2u);
  // The header logs the index and then the buffer address in hex.
  EXPECT_EQ(WithoutStamp(lines[0]).rfind("TAVRIK_GetDeviceName(1, 0x", 0), 0u);
  EXPECT_EQ(lines[1], "\t\t[out]*Name = Second card");
}

TEST_F(DeviceExports, GetDeviceNameRefusesBadArguments) {
  TwoCards();
  char name[16] = "untouched";
  struct Case {
    int32_t device;
    char* buffer;
    int32_t length;
  } cases[] = {{0, name, 0}, {0, name, -1}, {-1, name, 16}, {2, name, 16}, {0, nullptr, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(TAVRIK_GetDeviceName(c.device, c.buffer, c.length), TAVRIK_ERROR_INVALID_PARAM)
        << c.device << " " << c.length;
  }
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(CallLines().back(), "error = TAVRIK_ERROR_INVALID_PARAM");
}

TEST_F(DeviceExports, GetDeviceCapsReportsFreeHardwareBuffersAndExtensions) {
  TwoCards();
  DeviceCaps caps{-1, -1, -1};
  ASSERT_EQ(TAVRIK_GetDeviceCaps(0, &caps), 1);
  // 0x1 + 0x2 + 0x4 + 0x10 + 0x100 = 279, which is how the log prints it.
  EXPECT_EQ(caps.Flags, 0x1 | 0x2 | 0x4 | 0x10 | 0x100);
  EXPECT_EQ(caps.HardwareChannels, 60);
  EXPECT_EQ(caps.Hardware3DChannels, 31);
  auto lines = CallLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "\t\t[out]Caps->Flags              = 279");
  EXPECT_EQ(lines[2], "\t\t[out]Caps->HardwareChannels   = 60");
  EXPECT_EQ(lines[3], "\t\t[out]Caps->Hardware3DChannels = 31");

  caps = {-1, -1, -1};
  ASSERT_EQ(TAVRIK_GetDeviceCaps(1, &caps), 1);
  EXPECT_EQ(caps.Flags, 0);
  EXPECT_EQ(caps.HardwareChannels, 0);
  EXPECT_EQ(caps.Hardware3DChannels, 0);
}

TEST_F(DeviceExports, GetDeviceCapsRefusesBadArguments) {
  TwoCards();
  DeviceCaps caps{7, 7, 7};
  EXPECT_EQ(TAVRIK_GetDeviceCaps(-1, &caps), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_GetDeviceCaps(2, &caps), TAVRIK_ERROR_INVALID_PARAM);
  EXPECT_EQ(TAVRIK_GetDeviceCaps(0, nullptr), TAVRIK_ERROR_INVALID_PARAM);
  // A refused call leaves the caller's record unchanged.
  EXPECT_EQ(caps.Flags, 7);
  EXPECT_EQ(CallLines().back(), "error = TAVRIK_ERROR_INVALID_PARAM");
}

TEST_F(DeviceExports, WithoutDevicesEveryCheckReportsNoSound) {
  UseDevices({});
  char name[8];
  DeviceCaps caps;
  EXPECT_EQ(TAVRIK_GetNumDevice(), 0);
  EXPECT_EQ(TAVRIK_GetDeviceName(0, name, sizeof name), TAVRIK_ERROR_NO_SOUND);
  EXPECT_EQ(TAVRIK_GetDeviceCaps(0, &caps), TAVRIK_ERROR_NO_SOUND);
  // No device outranks a bad argument.
  EXPECT_EQ(TAVRIK_GetDeviceName(0, nullptr, 0), TAVRIK_ERROR_NO_SOUND);
  auto lines = CallLines();
  // Four calls at two lines each: a header and then a result or error line.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "\t\tresult = 0");
  EXPECT_EQ(WithoutStamp(lines[2]).rfind("TAVRIK_GetDeviceName(0, 0x", 0), 0u);
  EXPECT_EQ(lines[3], "error = TAVRIK_ERROR_NO_SOUND");
  EXPECT_EQ(lines[5], "error = TAVRIK_ERROR_NO_SOUND");
  // The null buffer is logged as 0x0.
  EXPECT_EQ(WithoutStamp(lines[6]), "TAVRIK_GetDeviceName(0, 0x0, 0)");
}

}  // namespace
}  // namespace tavrik
