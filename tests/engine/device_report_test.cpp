/*
 * Tests the device list that starting a period of use builds and the report it writes to the log
 * in Windows-1251. Each helper calls GlobalInit before reading, so the first helper a test calls
 * enumerates the devices that UseDevices scripted. Expected reports are written as UTF-8 rows and
 * converted with iconv, so they do not rely on the library's own conversion. The cases cover which
 * devices are kept, how much of a description is kept, what the probes find, and how a list
 * snapshot held by a caller outlives a library reset.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "library_fixture.h"
#include "api/lifecycle.h"
#include "engine/device_list.h"
#include "log/diagnostic_log.h"

namespace tavrik::engine {
namespace {

using namespace tavrik::platform;
using testing::LibraryTest;
using testing::PlainDevice;

// The list as the first export of a period of use finds it.
int32_t DeviceCount() {
  api::GlobalInit();
  return static_cast<int32_t>(CurrentDeviceList()->size());
}

std::optional<DeviceRecord> RecordAt(int32_t index) {
  api::GlobalInit();
  return DeviceRecordAt(index);
}

// value() throws when there is no record, which fails the test instead of reading an empty record.
std::string NameAt(int32_t index) { return RecordAt(index).value().description; }

// The expected report is written here in UTF-8 and converted with the C
// library's iconv, independently of the library's own conversion.
std::string ToCp1251(const std::string& utf8) {
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  // iconv_open returns (iconv_t)-1 when the conversion is not available.
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  // A Windows-1251 character is one byte and a UTF-8 character at least one, so in.size() bytes
  // would already do; the doubled size is only slack.
  std::string out(in.size() * 2 + 1, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  // outLeft is what iconv left unused, so the string keeps only the converted bytes.
  out.resize(out.size() - outLeft);
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // Every row, the last included, ends with a newline, and the whole text is converted in one
  // call.
  for (const auto& line : lines) text += line + "\n";
  return ToCp1251(text);
}

class DeviceReport : public LibraryTest {};

TEST_F(DeviceReport, FullyFeaturedDeviceReportsEveryRow) {
  ScriptedDeviceSpec card = PlainDevice("Sound Blaster Live!");
  card.caps = FullFeaturedCaps();
  // As with the extensions, index 0 prints no row, so these four flags give three algorithm lines.
  card.algorithms = {true, true, true, true};
  // Indexes 1 to 3 give the EAX 1.0, 2.0 and 3.0 rows, so {false, true, false, true} reads
  // supported, not supported, supported.
  card.eax = {false, true, false, true};
  card.zoomFx = true;
  UseDevices({card});
  ASSERT_EQ(DeviceCount(), 1);

  std::string expected = Lines({
      "[Устройство №0] Sound Blaster Live!",
      "Устройство протестировано и сертифицировано Microsoft",
      "Не имеет DirectX драйвера",
      "\t[Аппаратные возможности]",
      "\t- Аппаратно поддерживаются частоты дискретизации, для вторичных буферов,\n\t  от 100 до 100000",
      "\t- Аппаратно поддерживаются следующие типы сигналов:",
      "\t\tТип буфера  8 Бит 16 Бит Моно Стерео ",
      "\t\tПервичный   да    да     да   да ",
      "\t\tВторичный   да    да     да   да ",
      "\t- Аппаратно поддерживаются следующее количество буферов:",
      "\t\t          2D смешивание [из них свободно] 3D смешивание [из них свобоно]",
      "\t\tВсего     64            [60]              32            [31]",
      "\t\tСтатичных 32            [30]              16            [15]",
      "\t\tПотоковых 32            [30]              16            [16]",
      "\t- Количество первичных буферов         = 1",
      "\t- Объем всей памяти на устройстве      = 8388608",
      "\t- Объем свободной памяти на устройстве = 4194304",
      "\t- Звуковые расширения",
      "\t\tEAX 1.0 Поддерживается",
      "\t\tEAX 2.0 Не поддерживается",
      "\t\tEAX 3.0 Поддерживается",
      "\t\tZOOMFX Поддерживается",
      "\t- Поддерживаемые 3D алгоритмы",
      "\t\tALG_3D_OFF",
      "\t\tALG_3D_FULL",
      "\t\tALG_3D_LIGTH",
  });
  // The whole log is compared as raw bytes, so every tab, space and newline counts.
  EXPECT_EQ(LogBytes(), expected);
  // "Устройство" in Windows-1251, byte by byte.
  EXPECT_EQ(LogBytes().substr(1, 10), "\xD3\xF1\xF2\xF0\xEE\xE9\xF1\xF2\xE2\xEE");
}

TEST_F(DeviceReport, DeviceWithNothingReportsOnlyTheFixedRows) {
  ScriptedDeviceSpec bare = PlainDevice("Bare");
  // Only index 0 is set, and it prints no row, so Bare's list under the algorithms heading is
  // empty.
  bare.algorithms = {true, false, false, false};
  ScriptedDeviceSpec second = PlainDevice("Second");
  second.identifier = Guid{2, 0, 0, {}};
  UseDevices({bare, second});
  ASSERT_EQ(DeviceCount(), 2);

  std::vector<std::string> bareRows = {
      "[Устройство №0] Bare",
      "\t[Аппаратные возможности]",
      "\t- Аппаратно поддерживаются следующие типы сигналов:",
      "\t\tТип буфера  8 Бит 16 Бит Моно Стерео ",
      "\t\tПервичный   нет   нет    нет  нет",
      "\t\tВторичный   нет   нет    нет  нет",
      "\t- Аппаратно поддерживаются следующее количество буферов:",
      "\t\t          2D смешивание [из них свободно] 3D смешивание [из них свобоно]",
      "\t\tВсего     00            [00]              00            [00]",
      "\t\tСтатичных 00            [00]              00            [00]",
      "\t\tПотоковых 00            [00]              00            [00]",
      "\t- Количество первичных буферов         = 0",
      "\t- Объем всей памяти на устройстве      = 0",
      "\t- Объем свободной памяти на устройстве = 0",
      "\t- Звуковые расширения",
      "\t\tEAX 1.0 Не поддерживается",
      "\t\tEAX 2.0 Не поддерживается",
      "\t\tEAX 3.0 Не поддерживается",
      "\t\tZOOMFX Не поддерживается",
      "\t- Поддерживаемые 3D алгоритмы",
  };
  std::string report = LogBytes();
  std::string first = Lines(bareRows);
  // Only a prefix is compared because the second device's rows follow directly in the same log.
  ASSERT_EQ(report.substr(0, first.size()), first);
  // The second device follows with its own number; algorithm 1 is its only line below the heading.
  EXPECT_EQ(report.substr(first.size(), report.find('\n', first.size()) - first.size()),
            ToCp1251("[Устройство №1] Second"));
  // 13 bytes are two tabs, the ten characters of ALG_3D_OFF and the newline, so the log ends on
  // this row.
  EXPECT_EQ(report.substr(report.size() - 13), "\t\tALG_3D_OFF\n");
}

TEST_F(DeviceReport, DescriptionIsCutTo255Bytes) {
  std::string description(300, 'd');
  // Lowercase ASCII letters are the same bytes in both encodings, so the raw substring can be
  // searched for in the converted log.
  for (size_t i = 0; i < description.size(); ++i) description[i] = static_cast<char>('a' + i % 26);
  UseDevices({PlainDevice(description)});
  EXPECT_EQ(NameAt(0), description.substr(0, 255));
  // The newline right after byte 255 shows that the logged row is cut at the same point as the
  // record.
  EXPECT_NE(LogBytes().find(description.substr(0, 255) + "\n"), std::string::npos);
}

TEST_F(DeviceReport, DeviceThatFailsToOpenOrDescribeItselfIsLeftOut) {
  const ScriptedOp failing[] = {ScriptedOp::Open, ScriptedOp::CreatePrimaryBuffer, ScriptedOp::QueryListener,
                                ScriptedOp::SetFormat, ScriptedOp::GetCaps};
  std::vector<ScriptedDeviceSpec> devices;
  // Each of the five operations is refused on a device of its own, with identifiers 1 to 5 taken
  // from devices.size() + 1.
  for (ScriptedOp op : failing) {
    ScriptedDeviceSpec spec = PlainDevice("Broken " + std::to_string(static_cast<int>(op)));
    spec.identifier = Guid{static_cast<uint32_t>(devices.size() + 1), 0, 0, {}};
    spec.refused.insert(op);
    devices.push_back(spec);
  }
  ScriptedDeviceSpec good = PlainDevice("Good");
  good.identifier = Guid{99, 0, 0, {}};
  devices.push_back(good);
  // Probes that fail only cost the device its extensions.
  ScriptedDeviceSpec noProbes = PlainDevice("No secondary buffers");
  noProbes.identifier = Guid{100, 0, 0, {}};
  noProbes.eax = {false, true, true, true};
  // Without secondary buffers the probes fail, so the EAX flags set above are reported as all
  // false.
  noProbes.refused.insert(ScriptedOp::CreateSecondaryBuffer);
  devices.push_back(noProbes);
  auto& driver = UseDevices(devices);

  // Seven devices are scripted, but the five that refused a step are left out.
  ASSERT_EQ(DeviceCount(), 2);
  EXPECT_EQ(NameAt(0), "Good");
  EXPECT_EQ(NameAt(1), "No secondary buffers");
  EXPECT_EQ(DeviceRecordAt(1)->eaxSupport, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(DeviceRecordAt(1)->algorithmSupport, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(RecordAt(0)->identifier, (Guid{99, 0, 0, {}}));
  // Every device that was opened was closed again, its objects released first.
  for (size_t i = 0; i < driver.DeviceCount(); ++i) EXPECT_EQ(driver.Device(i).openCount, 0);
  // Index 5 is the device named Good, which comes after the five broken ones.
  auto& journal = driver.Device(5).journal;
  // std::find returns end when the event is missing, so a missing event counts as the last one and
  // fails an EXPECT_LT where it is the earlier event.
  auto at = [&](const char* event) { return std::find(journal.begin(), journal.end(), event) - journal.begin(); };
  EXPECT_LT(at("ReleaseListener"), at("ReleasePrimaryBuffer"));
  EXPECT_LT(at("ReleasePrimaryBuffer"), at("CloseDevice"));
}

TEST_F(DeviceReport, ProbesFindTheAlgorithmsAndExtensionsTheDeviceOffers) {
  ScriptedDeviceSpec card = PlainDevice("Card");
  card.algorithms = {true, false, true, false};
  card.eax = {false, false, true, false};
  UseDevices({card});
  const std::optional<DeviceRecord> record = RecordAt(0);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->algorithmSupport, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(record->eaxSupport, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_FALSE(record->zoomFxSupport);
  EXPECT_EQ(record->caps.dwSize, 96u);
}

TEST_F(DeviceReport, ASnapshotOutlivesTheTeardownThatClearsTheList) {
  UseDevices({PlainDevice("Card")});
  ASSERT_EQ(DeviceCount(), 1);
  // What an export reading the list holds while another thread frees the
  // library: its snapshot stays whole.
  const std::shared_ptr<const DeviceList> held = CurrentDeviceList();
  ResetLibrary();
  EXPECT_TRUE(CurrentDeviceList()->empty());
  ASSERT_EQ(held->size(), 1u);
  EXPECT_EQ((*held)[0].description, "Card");
}

TEST_F(DeviceReport, NoOutputDevicesGivesAnEmptyList) {
  // With no output devices nothing is enumerated, so the list is empty and no report is written.
  UseDevices({PlainDevice("Unseen")}, /*hasOutputDevices=*/false);
  EXPECT_EQ(DeviceCount(), 0);
  EXPECT_FALSE(DeviceRecordAt(0).has_value());
  EXPECT_EQ(LogBytes(), "");
}

}  // namespace
}  // namespace tavrik::engine
