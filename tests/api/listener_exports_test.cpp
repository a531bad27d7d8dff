// The listener exports on the scriptable device: their log lines, their
// checks in order, device calls only for changes, deferred settings, refused
// settings, and the listener worker on the test clock.
#include <gtest/gtest.h>
#include <tavrik/tavrik.h>

#include <cmath>
#include <functional>

#include "space_fixture.h"

namespace tavrik {
namespace {

using namespace tavrik::platform;
using testing::SpaceTest;

// Fixture for the listener exports on the scripted device; it adds only a count of the
// listener-setting calls that reached that device.
class ListenerExports : public SpaceTest {
 protected:
  // The count accumulates over the whole test, so the cases below read it before and after each
  // call and compare the difference.
  int ListenerCalls(ScriptedDeviceState& device) { return device.Calls(ScriptedOp::ListenerSet); }
};

// Components are compared with float ==, so -0.0f equals 0.0f and a NaN component never equals
// anything; the second overload compares a device-side DsVector with an engine Vector3.
bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool operator==(const DsVector& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// One call line plus one line per component of each of the four vectors, each printed with six
// decimals and the names padded so the '=' signs line up.
TEST_F(ListenerExports, SetParametersLogsEachVectorAndReachesTheDevice) {
  OpenOn(Device());
  const Vector3 position{1.5f, 2.0f, -3.0f}, front{0.0f, 0.0f, -1.0f}, top{0.0f, 1.0f, 0.0f},
      velocity{4.0f, 0.0f, 0.25f};
  ASSERT_EQ(TAVRIK_Listener_SetParameters(&position, &front, &top, &velocity), 1);
  const std::vector<std::string> lines = LastCall();
  // 13 lines: 1 call line + 4 vectors × 3 components.
  ASSERT_EQ(lines.size(), 13u);
  // rfind with position 0 tests a prefix; the four pointer arguments are printed in hex and are
  // not fixed, so only the start of the line is checked.
  EXPECT_EQ(lines[0].rfind("TAVRIK_Listener_SetParameters(0x", 0), 0u);
  const std::vector<std::string> details(lines.begin() + 1, lines.end());
  const std::vector<std::string> expected = {
      "\t\t[in]Position->x = 1.500000", "\t\t[in]Position->y = 2.000000", "\t\t[in]Position->z = -3.000000",
      "\t\t[in]Front->x    = 0.000000", "\t\t[in]Front->y    = 0.000000", "\t\t[in]Front->z    = -1.000000",
      "\t\t[in]Top->x      = 0.000000", "\t\t[in]Top->y      = 1.000000", "\t\t[in]Top->z      = 0.000000",
      "\t\t[in]Velocity->x = 4.000000", "\t\t[in]Velocity->y = 0.000000", "\t\t[in]Velocity->z = 0.250000",
  };
  EXPECT_EQ(details, expected);
  // Primary().listener is the record the device holds, compared field by field against what was
  // passed in.
  const DS3DLISTENER& device = Primary().listener;
  EXPECT_TRUE(device.vPosition == position);
  EXPECT_TRUE(device.vOrientFront == front);
  EXPECT_TRUE(device.vOrientTop == top);
  EXPECT_TRUE(device.vVelocity == velocity);

  Vector3 got[4]{};
  ASSERT_EQ(TAVRIK_Listener_GetParameters(&got[0], &got[1], &got[2], &got[3]), 1);
  EXPECT_TRUE(got[0] == position && got[1] == front && got[2] == top && got[3] == velocity);
  // Index 4 is the first Front line: it follows the call line and the three Position lines.
  EXPECT_EQ(LastCall()[4], "\t\t[out]Front->x    = 0.000000");
  EXPECT_EQ(LastCall().size(), 13u);

  // Outputs that are absent are skipped; with none the call still succeeds.
  Vector3 onlyTop{};
  // Only outputs that are given are written and logged: the call line plus three Top lines make 4.
  ASSERT_EQ(TAVRIK_Listener_GetParameters(nullptr, nullptr, &onlyTop, nullptr), 1);
  EXPECT_TRUE(onlyTop == top);
  EXPECT_EQ(LastCall().size(), 4u);
  EXPECT_EQ(LastCall()[1], "\t\t[out]Top->x      = 0.000000");
  EXPECT_EQ(TAVRIK_Listener_GetParameters(nullptr, nullptr, nullptr, nullptr), 1);
}

// A game sets the listener every frame: values that did not change cost no
// device call; a change of any vector of SetParameters sends the whole record.
TEST_F(ListenerExports, OnlyChangesReachTheDevice) {
  ScriptedDeviceState& device = OpenOn(Device());
  const float nan = std::nanf("");
  // negativeZero and withNan are expected to match the stored origin: the first by float equality,
  // the second because a NaN value counts as no change.
  const Vector3 origin{0, 0, 0}, negativeZero{-0.0f, 0.0f, -0.0f}, withNan{nan, 0, 0}, right{1, 0, 0};
  const Vector3 front{0, 0, 1}, top{0, 1, 0}, newTop{0, 0.5f, 0.5f};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int deviceCalls;
  };
  // The cases run in order on one device, and each expected count depends on those before it:
  // "that position again" costs 0 only because "new position" already stored right, and "every
  // vector as it is" costs 0 because position and velocity are right by then and front and top
  // still hold their starting values.
  const Case cases[] = {
      {"same position", [&] { return TAVRIK_Listener_SetPosition(&origin); }, 0},
      {"-0.0 equals 0.0", [&] { return TAVRIK_Listener_SetPosition(&negativeZero); }, 0},
      {"not-a-number is no change", [&] { return TAVRIK_Listener_SetPosition(&withNan); }, 0},
      {"new position", [&] { return TAVRIK_Listener_SetPosition(&right); }, 1},
      {"that position again", [&] { return TAVRIK_Listener_SetPosition(&right); }, 0},
      {"same velocity", [&] { return TAVRIK_Listener_SetVelocity(&origin); }, 0},
      {"new velocity", [&] { return TAVRIK_Listener_SetVelocity(&right); }, 1},
      {"no vectors", [&] { return TAVRIK_Listener_SetParameters(nullptr, nullptr, nullptr, nullptr); }, 0},
      {"every vector as it is", [&] { return TAVRIK_Listener_SetParameters(&right, &front, &top, &right); }, 0},
      {"only the top changed: the whole record",
       [&] { return TAVRIK_Listener_SetParameters(nullptr, nullptr, &newTop, nullptr); }, 6},
      {"same distance factor", [] { return TAVRIK_Listener_SetDistanceFactor(1.0f); }, 0},
      {"new distance factor", [] { return TAVRIK_Listener_SetDistanceFactor(2.0f); }, 1},
      {"same rolloff factor", [] { return TAVRIK_Listener_SetRolloffFactor(1.0f); }, 0},
      {"new rolloff factor", [] { return TAVRIK_Listener_SetRolloffFactor(0.5f); }, 1},
      {"same Doppler factor", [] { return TAVRIK_Listener_SetDopplerFactor(1.0f); }, 0},
      {"new Doppler factor", [] { return TAVRIK_Listener_SetDopplerFactor(3.0f); }, 1},
      {"that Doppler factor again", [] { return TAVRIK_Listener_SetDopplerFactor(3.0f); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = ListenerCalls(device);
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(ListenerCalls(device) - before, c.deviceCalls);
  }
  // After all the cases the device holds the last value accepted for each setting.
  EXPECT_TRUE(Primary().listener.vOrientTop == newTop);
  EXPECT_EQ(Primary().listener.flDistanceFactor, 2.0f);
  EXPECT_EQ(Primary().listener.flRolloffFactor, 0.5f);
  EXPECT_EQ(Primary().listener.flDopplerFactor, 3.0f);
}

// Each factor accepts values from 0.001 to 10.0 inclusive in these cases; zero, a negative value,
// 10.5 and NaN give -4 and leave the stored factor as it was.
TEST_F(ListenerExports, FactorsOutsideTheirRangeAreRefusedBeforeTheDeviceCheck) {
  const float nan = std::nanf("");
  using Setter = int32_t (*)(float);
  using Getter = int32_t (*)(float*);
  const struct {
    Setter set;
    Getter get;
  } factors[] = {{TAVRIK_Listener_SetDistanceFactor, TAVRIK_Listener_GetDistanceFactor},
                 {TAVRIK_Listener_SetRolloffFactor, TAVRIK_Listener_GetRolloffFactor},
                 {TAVRIK_Listener_SetDopplerFactor, TAVRIK_Listener_GetDopplerFactor}};
  const struct {
    float value;
    int32_t expected;
  } values[] = {{0.0f, -4}, {-1.0f, -4}, {10.5f, -4}, {nan, -4}, {10.0f, 1}, {0.001f, 1}, {1.0f, 1}};

  OpenOn(Device());
  for (const auto& factor : factors) {
    for (const auto& v : values) {
      SCOPED_TRACE(::testing::Message() << "value " << v.value);
      float before = 0.0f, after = 0.0f;
      ASSERT_EQ(factor.get(&before), 1);
      EXPECT_EQ(factor.set(v.value), v.expected);
      ASSERT_EQ(factor.get(&after), 1);
      // A refused value must leave the getter reporting the value read before the call; NaN
      // compares against before, so the NaN case still holds.
      EXPECT_EQ(after, v.expected == 1 ? v.value : before);
    }
  }
  ASSERT_EQ(TAVRIK_Listener_SetDistanceFactor(2.5f), 1);
  float value = 0.0f;
  ASSERT_EQ(TAVRIK_Listener_GetDistanceFactor(&value), 1);
  EXPECT_EQ(LastCall()[1], "\t\t[out]*DistanceFactor = 2.500000");
  ASSERT_EQ(TAVRIK_Listener_GetRolloffFactor(&value), 1);
  // Rolloff reads 1.000000 because the loop above left it at 1.0 and only the distance factor was
  // changed since.
  EXPECT_EQ(LastCall()[1], "\t\t[out]*RolloffFactor = 1.000000");
  // A refused call logs just its call line and the name of the error.
  ASSERT_EQ(TAVRIK_Listener_SetDopplerFactor(10.5f), -4);
  EXPECT_EQ(LastCall(), (std::vector<std::string>{"TAVRIK_Listener_SetDopplerFactor(10.500000)",
                                                  "\t\terror = TAVRIK_ERROR_INVALID_PARAM"}));

  // The range is checked even without a sound device.
  TAVRIK_Free();
  UseDevices({}, false);
  EXPECT_EQ(TAVRIK_Listener_SetRolloffFactor(0.0f), -4);
  // With no device, 0.0 still gets -4 and a valid 1.0 gets -1, which shows the range check runs
  // before the device check.
  EXPECT_EQ(TAVRIK_Listener_SetRolloffFactor(1.0f), -1);
}

// The order of the checks: what each export answers with no sound device,
// and before TAVRIK_Init with a device present (no listener yet).
TEST_F(ListenerExports, ChecksInOrderWithoutDeviceAndBeforeInit) {
  // Each case pairs the answer without any sound device with the answer when a device exists but
  // TAVRIK_Init has not been called.
  Vector3 v{1, 2, 3};
  float f = 0.0f;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t noDevice, beforeInit;
  };
  // Null vectors for the position and velocity setters and getters give -4 in both settings, ahead
  // of the device check; the factor getters check the device first, so a null output gives -1
  // without a device and -4 only once a device exists; SetWorker succeeds before Init.
  const Case cases[] = {
      {"SetParameters", [&] { return TAVRIK_Listener_SetParameters(&v, &v, &v, &v); }, -1, -24},
      {"SetParameters without vectors", [&] { return TAVRIK_Listener_SetParameters(nullptr, nullptr, nullptr, nullptr); },
       -1, -24},
      {"GetParameters", [&] { return TAVRIK_Listener_GetParameters(&v, nullptr, nullptr, nullptr); }, -1, -24},
      {"SetPosition", [&] { return TAVRIK_Listener_SetPosition(&v); }, -1, -24},
      {"SetPosition without a vector", [] { return TAVRIK_Listener_SetPosition(nullptr); }, -4, -4},
      {"GetPosition", [&] { return TAVRIK_Listener_GetPosition(&v); }, -1, -24},
      {"GetPosition without an output", [] { return TAVRIK_Listener_GetPosition(nullptr); }, -4, -4},
      {"SetVelocity", [&] { return TAVRIK_Listener_SetVelocity(&v); }, -1, -24},
      {"SetVelocity without a vector", [] { return TAVRIK_Listener_SetVelocity(nullptr); }, -4, -4},
      {"GetVelocity", [&] { return TAVRIK_Listener_GetVelocity(&v); }, -1, -24},
      {"GetVelocity without an output", [] { return TAVRIK_Listener_GetVelocity(nullptr); }, -4, -4},
      {"SetDistanceFactor", [] { return TAVRIK_Listener_SetDistanceFactor(2.0f); }, -1, -24},
      {"GetDistanceFactor", [&] { return TAVRIK_Listener_GetDistanceFactor(&f); }, -1, -24},
      {"GetDistanceFactor without an output: the device comes first",
       [] { return TAVRIK_Listener_GetDistanceFactor(nullptr); }, -1, -4},
      {"GetRolloffFactor", [&] { return TAVRIK_Listener_GetRolloffFactor(&f); }, -1, -24},
      {"GetDopplerFactor without an output", [] { return TAVRIK_Listener_GetDopplerFactor(nullptr); }, -1, -4},
      {"Update", [] { return TAVRIK_Listener_Update(); }, -1, -24},
      {"SetWorker needs no listener", [] { return TAVRIK_Listener_SetWorker(nullptr, 0, 0); }, -1, 1},
  };
  UseDevices({}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.noDevice);
  }
  // The library is reset between the two passes so that the device list is built again with one
  // plain card.
  ResetLibrary();
  UseDevices({testing::PlainDevice("Card")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.beforeInit);
  }
  EXPECT_EQ(TAVRIK_Listener_GetPosition(&v), -24);
  // -24 is logged under the name TAVRIK_ERROR_UNKNOWN.
  EXPECT_EQ(LastCall().back(), "\t\terror = TAVRIK_ERROR_UNKNOWN");
}

TEST_F(ListenerExports, DeferredModeKeepsChangesFromTheOutputUntilUpdate) {
  // The second argument 1 opens the device in the mode this test treats as deferred.
  ScriptedDeviceState& device = OpenOn(Device(), 1);
  const Vector3 velocity{1, 2, 3}, position{5, 0, 0}, front{1, 0, 0}, top{0, 1, 0};
  ASSERT_EQ(TAVRIK_Listener_SetVelocity(&velocity), 1);
  ASSERT_EQ(TAVRIK_Listener_SetDistanceFactor(4.0f), 1);
  ASSERT_EQ(TAVRIK_Listener_SetParameters(nullptr, &front, &top, nullptr), 1);

  // The getters answer with the new values at once...
  Vector3 got{};
  ASSERT_EQ(TAVRIK_Listener_GetVelocity(&got), 1);
  EXPECT_TRUE(got == velocity);
  float factor = 0.0f;
  ASSERT_EQ(TAVRIK_Listener_GetDistanceFactor(&factor), 1);
  EXPECT_EQ(factor, 4.0f);
  // ...the device holds them as deferred, and plays on with the old ones.
  EXPECT_TRUE(Primary().listenerPending.vVelocity == velocity);
  EXPECT_TRUE(Primary().listener.vVelocity == (Vector3{0, 0, 0}));
  EXPECT_EQ(Primary().listener.flDistanceFactor, 1.0f);
  EXPECT_TRUE(Primary().listener.vOrientFront == (Vector3{0, 0, 1}));

  // The position goes out at once, whatever the mode.
  ASSERT_EQ(TAVRIK_Listener_SetPosition(&position), 1);
  EXPECT_TRUE(Primary().listener.vPosition == position);
  EXPECT_TRUE(Primary().listener.vVelocity == (Vector3{0, 0, 0}));

  // Update commits the deferred settings exactly once and logs only its call line.
  const int commits = device.Calls(ScriptedOp::CommitDeferredSettings);
  ASSERT_EQ(TAVRIK_Listener_Update(), 1);
  EXPECT_EQ(device.Calls(ScriptedOp::CommitDeferredSettings), commits + 1);
  EXPECT_TRUE(Primary().listener.vVelocity == velocity);
  EXPECT_EQ(Primary().listener.flDistanceFactor, 4.0f);
  EXPECT_TRUE(Primary().listener.vOrientFront == front);
  EXPECT_EQ(LastCall(), std::vector<std::string>{"TAVRIK_Listener_Update()"});
}

// A device that refuses a listener setting: -8, and the engine keeps the new
// value, which the getters report.
TEST_F(ListenerExports, RefusedSettingGivesSetListenerParamAndTheEngineKeepsTheValue) {
  ScriptedDeviceState& device = OpenOn(Device());
  {
    // The refusal set is changed under the device's mutex.
    std::lock_guard lock(device.mutex);
    device.spec.refused.insert(ScriptedOp::ListenerSet);
    device.spec.refused.insert(ScriptedOp::CommitDeferredSettings);
  }
  const Vector3 position{7, 8, 9}, velocity{1, 1, 1}, top{1, 0, 0};
  EXPECT_EQ(TAVRIK_Listener_SetPosition(&position), -8);
  EXPECT_EQ(LastCall().back(), "\t\terror = TAVRIK_ERROR_SET_LISTENER_PARAM");
  EXPECT_EQ(TAVRIK_Listener_SetVelocity(&velocity), -8);
  EXPECT_EQ(TAVRIK_Listener_SetParameters(nullptr, nullptr, &top, nullptr), -8);
  EXPECT_EQ(TAVRIK_Listener_SetRolloffFactor(5.0f), -8);
  // A refused commit makes Update answer -24, not -8.
  EXPECT_EQ(TAVRIK_Listener_Update(), -24);

  Vector3 got[4]{};
  ASSERT_EQ(TAVRIK_Listener_GetParameters(&got[0], &got[1], &got[2], &got[3]), 1);
  EXPECT_TRUE(got[0] == position);
  EXPECT_TRUE(got[2] == top);
  EXPECT_TRUE(got[3] == velocity);
  float rolloff = 0.0f;
  ASSERT_EQ(TAVRIK_Listener_GetRolloffFactor(&rolloff), 1);
  EXPECT_EQ(rolloff, 5.0f);
  // The device refused every change, so its record still holds the zero position while the
  // engine's getters report the new one.
  EXPECT_TRUE(Primary().listener.vPosition == (Vector3{0, 0, 0})) << "the device kept its own";
  // Setting the same value again is no change: the engine answers 1 without
  // asking the device.
  const int before = device.Calls(ScriptedOp::ListenerSet);
  EXPECT_EQ(TAVRIK_Listener_SetPosition(&position), 1);
  EXPECT_EQ(device.Calls(ScriptedOp::ListenerSet), before);
}

// The worker is passed as a plain function pointer with no captured state, so the calls are
// recorded in static members, which each test clears first.
struct WorkerLog {
  static inline std::vector<uint32_t> calls;  // test clock at each call
  static inline std::vector<int32_t> params;
  static int32_t Record(int32_t param) {
    // Stamps each call with the test clock, from which the intervals between calls are measured.
    calls.push_back(platform::MillisecondClock());
    params.push_back(param);
    return 0;
  }
};

TEST_F(ListenerExports, WorkerRunsEveryIntervalOfTheTestClock) {
  WorkerLog::calls.clear();
  WorkerLog::params.clear();
  OpenOn(Device());
  ASSERT_EQ(TAVRIK_Listener_SetWorker(&WorkerLog::Record, 0x1234, 100), 1);
  EXPECT_EQ(LastCall()[0].rfind("TAVRIK_Listener_SetWorker(0x", 0), 0u);
  EXPECT_NE(LastCall()[0].find(", 0x1234, 100)"), std::string::npos);
  // 200 passes of 5 ms cover 1000 ms; with a 100 ms interval that is 9 or 10 calls, depending on
  // where the first one falls.
  for (int step = 0; step < 200; ++step) {  // one second of 5 ms passes
    clockMilliseconds += 5;
    Pass();
  }
  ASSERT_GE(WorkerLog::calls.size(), 9u);
  ASSERT_LE(WorkerLog::calls.size(), 10u);
  for (size_t i = 1; i < WorkerLog::calls.size(); ++i) {
    const uint32_t gap = WorkerLog::calls[i] - WorkerLog::calls[i - 1];
    EXPECT_GE(gap, 100u);
    // The worker is checked once per pass, so a call can come at most one 5 ms step after its
    // interval has run out.
    EXPECT_LE(gap, 105u) << "an interval plus at most one pass";
  }
  EXPECT_EQ(WorkerLog::params.front(), 0x1234);

  // A zero or negative interval is refused and the worker in force stays.
  EXPECT_EQ(TAVRIK_Listener_SetWorker(&WorkerLog::Record, 7, 0), -4);
  EXPECT_EQ(TAVRIK_Listener_SetWorker(&WorkerLog::Record, 7, -100), -4);
  const size_t before = WorkerLog::calls.size();
  // 25 passes cover 125 ms: long enough for exactly one more call at 100 ms, too short for two.
  for (int step = 0; step < 25; ++step) {
    clockMilliseconds += 5;
    Pass();
  }
  EXPECT_EQ(WorkerLog::calls.size(), before + 1);
  EXPECT_EQ(WorkerLog::params.back(), 0x1234);

  // A null worker stops the calls.
  ASSERT_EQ(TAVRIK_Listener_SetWorker(nullptr, 0, 0), 1);
  for (int step = 0; step < 100; ++step) {
    clockMilliseconds += 5;
    Pass();
  }
  EXPECT_EQ(WorkerLog::calls.size(), before + 1);
}

// The worker is stored before Init and starts once the engine is open; 11 passes are 55 ms, one 50
// ms interval, so exactly one call with parameter 5 is expected.
TEST_F(ListenerExports, WorkerSetBeforeInitRunsOnceTheEngineIsOpen) {
  WorkerLog::calls.clear();
  WorkerLog::params.clear();
  ScriptedDriver& driver = UseDevices({Device()});
  ASSERT_EQ(TAVRIK_Listener_SetWorker(&WorkerLog::Record, 5, 50), 1);
  InitParams params{};
  ASSERT_EQ(TAVRIK_Init(&params), 1);
  (void)driver;
  for (int step = 0; step < 11; ++step) {
    clockMilliseconds += 5;
    Pass();
  }
  ASSERT_EQ(WorkerLog::calls.size(), 1u);
  EXPECT_EQ(WorkerLog::params[0], 5);
}

}  // namespace
}  // namespace tavrik
