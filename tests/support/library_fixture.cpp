/*
 * Gives each test its own working directory and a clean library state. SetUp records the current
 * directory, creates a fresh temporary directory and moves into it, so the log each test writes
 * lands in a place of its own. TearDown closes any engine the test left open, holding the engine
 * mutex while it does so. It then restores the real update thread, tears the library down, removes
 * the driver and clock overrides, returns to the old directory and deletes the temporary one. The
 * log helpers read that log back, each building on the one before.
 */
#include "library_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>

#include "api/lifecycle.h"
#include "engine/engine.h"
#include "engine/engine_lifecycle.h"
#include "engine/update_thread.h"
#include "platform/clock.h"
#include "platform/driver_registry.h"

namespace tavrik::testing {

void LibraryTest::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previousDirectory_ = cwd;
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
  // std::string rather than a literal.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  ASSERT_EQ(chdir(directory_.c_str()), 0);
}

void LibraryTest::TearDown() {
  {
    // A test that left the engine open must not leave its thread or device
    // to the next one.
    std::lock_guard lock(engine::EngineMutex());
    engine::CloseEngine(engine::TheEngine(), 0);
  }
  engine::SetUpdateThreadModeForTests(engine::UpdateThreadMode::Real);
  api::LibraryTeardown();
  platform::InstallDriver(nullptr);
  platform::SetClockSourceForTests(nullptr);
  // previousDirectory_ stays empty only when SetUp stopped before getcwd succeeded; there is then
  // nowhere to return to.
  if (!previousDirectory_.empty()) (void)chdir(previousDirectory_.c_str());
  std::error_code ignored;
  // The error_code overload keeps a missing or half-created directory from throwing during
  // teardown.
  std::filesystem::remove_all(directory_, ignored);
}

platform::ScriptedDriver& LibraryTest::UseDevices(std::vector<platform::ScriptedDeviceSpec> devices,
                                                  bool hasOutputDevices) {
  driver_ = std::make_shared<platform::ScriptedDriver>(std::move(devices), hasOutputDevices);
  platform::InstallDriver(driver_);
  return *driver_;
}

void LibraryTest::ResetLibrary() { api::LibraryTeardown(); }

std::string LibraryTest::LogBytes() const {
  std::ifstream in(directory_ + "/Tavrik.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // While the log is open the file ends in zero bytes reserved ahead of its
  // writer; a reader's text stops at the first.
  std::string bytes = s.str();
  // With no zero byte find gives npos, and substr(0, npos) keeps the whole text.
  return bytes.substr(0, bytes.find('\0'));
}

std::vector<std::string> LibraryTest::LogLines() const {
  std::vector<std::string> lines;
  std::stringstream s(LogBytes());
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LibraryTest::CallLines() const {
  std::vector<std::string> lines = LogLines();
  size_t first = 0;
  // A call line starts with '[' and contains "]\t". Every line before the first such line is
  // dropped, e.g. the device report. If no line qualifies, first reaches lines.size() and the
  // result is empty.
  while (first < lines.size() && (lines[first].empty() || lines[first][0] != '[' ||
                                  lines[first].find("]\t") == std::string::npos)) {
    ++first;
  }
  return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

platform::ScriptedDeviceSpec PlainDevice(std::string description) {
  platform::ScriptedDeviceSpec spec;
  spec.description = std::move(description);
  spec.caps.dwSize = sizeof(platform::DSCAPS);
  return spec;
}

std::string WithoutStamp(const std::string& line) {
  size_t tab = line.find("]\t");
  // Only a line that starts with '[' and holds "]\t" loses its stamp, e.g. "[00:00:01.250]\tOpen"
  // becomes "Open"; any other line comes back unchanged.
  return line.rfind('[', 0) == 0 && tab != std::string::npos ? line.substr(tab + 2) : line;
}

}  // namespace tavrik::testing
