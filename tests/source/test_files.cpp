/*
 * Wraps the default I/O callbacks in counting versions that share one global record, and maps the
 * handles they give out, counting up from 0, to the defaults' descriptors. Each wrapper raises its
 * own call counter and compares it with the failure number in the record, so a test sets failures
 * after ResetRecord and before the code under test runs. TempDir makes a unique directory under
 * the system temporary path, writes test files into it and deletes it with its contents when
 * destroyed.
 */
#include "test_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace tavrik::test {
namespace {

CallRecord g_record;
int g_readsThroughSecondSet = 0;
// Each counts every call of its kind since the last reset, failed calls included, starting at 1,
// so NullAllocNumber 3 makes the third MemAlloc return null.
int g_openCalls = 0;
int g_seekCalls = 0;
int g_readCalls = 0;
int g_allocCalls = 0;
// Our handles map to the descriptors of the default callbacks, so that a
// handle of 0 can be given out while descriptor 0 stays stdin.
std::map<intptr_t, intptr_t> g_descriptors;
intptr_t g_nextHandle = 0;

const source::IoCallbacks kDefaults = source::DefaultCallbacks();

intptr_t CountingOpen(const char* fileName) {
  ++g_openCalls;
  // FailOpen fails every open, not just one; a failed open gets no handle and is not counted in
  // Opens, so Opens can still equal Closes.
  if (g_record.FailOpen) return source::kNoFileHandle;
  const intptr_t fd = kDefaults.FileOpen(fileName);
  if (fd == source::kNoFileHandle) return fd;
  const intptr_t handle = g_nextHandle++;
  g_descriptors[handle] = fd;
  ++g_record.Opens;
  return handle;
}

uint32_t CountingRead(intptr_t handle, void* buffer, uint32_t byteCount) {
  ++g_record.Reads;
  // Only the numbered call is shortened, and only when it asks for at least one byte, so the 0 - 1
  // below cannot wrap; a 4-byte request then asks the default for 3.
  const bool shortRead = ++g_readCalls == g_record.ShortReadNumber && byteCount > 0;
  const uint32_t got = kDefaults.FileRead(g_descriptors.at(handle), buffer, byteCount - (shortRead ? 1 : 0));
  return got;
}

uint32_t SecondSetRead(intptr_t handle, void* buffer, uint32_t byteCount) {
  ++g_readsThroughSecondSet;
  return CountingRead(handle, buffer, byteCount);
}

int32_t CountingSeek(intptr_t handle, int32_t offset, int32_t origin) {
  ++g_record.Seeks;
  // The failing call is still counted in Seeks, but the default never sees it.
  if (++g_seekCalls == g_record.FailSeekNumber) return -1;
  return kDefaults.FileSeek(g_descriptors.at(handle), offset, origin);
}

void CountingClose(intptr_t handle) {
  ++g_record.Closes;
  kDefaults.FileClose(g_descriptors.at(handle));
  g_descriptors.erase(handle);
}

void* CountingAlloc(uint32_t byteCount) {
  // The injected null is not counted in Allocations, just as Frees skips null blocks, so the two
  // totals can still be compared.
  if (++g_allocCalls == g_record.NullAllocNumber) return nullptr;
  void* block = kDefaults.MemAlloc(byteCount);
  if (block != nullptr) ++g_record.Allocations;
  return block;
}

void CountingFree(void* block) {
  if (block != nullptr) ++g_record.Frees;
  kDefaults.MemFree(block);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const {
  const std::string path = PathOf(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

CallRecord& Record() { return g_record; }

void ResetRecord() {
  g_record = CallRecord{};
  g_readsThroughSecondSet = g_openCalls = g_seekCalls = g_readCalls = g_allocCalls = 0;
  g_nextHandle = 0;
}

source::IoCallbacks CountingCallbacks() {
  return {CountingOpen, CountingRead, CountingSeek, CountingClose, CountingAlloc, CountingFree};
}

source::IoCallbacks SecondCountingCallbacks() {
  source::IoCallbacks callbacks = CountingCallbacks();
  callbacks.FileRead = SecondSetRead;
  return callbacks;
}

int ReadsThroughSecondSet() { return g_readsThroughSecondSet; }

}  // namespace tavrik::test
