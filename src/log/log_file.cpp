#include "log/log_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace tavrik::log {
namespace {

// The process's file size limit in bytes, or none. Growing a file past it
// raises SIGXFSZ, which ends the process unless the game handles it, so the
// log stops short of it instead.
uint64_t FileSizeLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

// A file cut short in place under the mapping (emptied by hand, rotated by
// copying and truncating) makes the pages past its new end fault with SIGBUS,
// which would end the process. The handler puts private zero pages over the
// log's window instead, so the copy under way completes (its line is lost),
// and the next identity check writes on from the file's new end. A fault
// anywhere else goes to whatever handled SIGBUS before.
std::atomic<char*> guardedWindow{nullptr};
std::atomic<bool> windowLost{false};
struct sigaction previousBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  char* window = guardedWindow.load(std::memory_order_relaxed);
  char* address = static_cast<char*>(info->si_addr);
  if (window != nullptr && address >= window && address < window + LogFile::kWindowBytes) {
    void* zeros = ::mmap(window, LogFile::kWindowBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      windowLost.store(true, std::memory_order_relaxed);
      return;
    }
  }
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    // The fault comes again on return, with the process's own disposition.
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
  }
}

void GuardMappingsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14
#endif

}  // namespace

bool LogFile::Open(const char* path, LogWriter writer) {
  Close();
  std::memset(path_, 0, sizeof path_);
  if (path == nullptr || std::strlen(path) >= sizeof path_) return false;
  std::memcpy(path_, path, std::strlen(path));
  if (!OpenAt(path_, true)) return false;
  if (writer == LogWriter::WritePerLine && mode_ == Mode::Mapped) SwitchToWrites();
  if (writer == LogWriter::ReopenPerLine) {
    ::close(fd_);
    fd_ = -1;
    mode_ = Mode::Reopens;
  }
  return true;
}

bool LogFile::OpenAt(const char* path, bool emptyIt) {
  const int flags = O_CREAT | O_CLOEXEC | O_NOCTTY | (emptyIt ? O_TRUNC : 0);
  bool readable = true;
  // A mapping needs the file open for reading too; a file we may only write
  // to is written line by line.
  int fd = ::open(path, O_RDWR | flags, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(path, O_WRONLY | flags, 0666);
  }
  if (fd < 0) return false;
  struct stat status{};
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  ownerPid_ = ::getpid();
  windowLost.store(false, std::memory_order_relaxed);
  device_ = status.st_dev;
  inode_ = status.st_ino;
  regular_ = S_ISREG(status.st_mode);
  spaceShort_ = false;
  // A file found at the path (re-created after another took its place) is
  // written on after what it holds.
  cursorOffset_ = regular_ ? static_cast<uint64_t>(status.st_size) : 0;
  checkedOffset_ = cursorOffset_;
  reservedEndOffset_ = cursorOffset_;
  windowStartOffset_ = windowEndOffset_ = 0;
  if (regular_ && readable) {
    GuardMappingsOnce();
    mode_ = Mode::Mapped;
  } else {
    mode_ = Mode::Writes;
    if (regular_) ::lseek(fd_, static_cast<off_t>(cursorOffset_), SEEK_SET);
  }
  return true;
}

void LogFile::Close() {
  CloseFile();
  std::memset(path_, 0, sizeof path_);
}

void LogFile::CloseFile() {
  if (fd_ >= 0) {
    Unmap();
    if (ownerPid_ == ::getpid() && reservedEndOffset_ > cursorOffset_) {
      (void)::ftruncate(fd_, static_cast<off_t>(cursorOffset_));
    }
    ::close(fd_);
  }
  fd_ = -1;
  mode_ = Mode::None;
  cursorOffset_ = checkedOffset_ = reservedEndOffset_ = 0;
}

void LogFile::Unmap() {
  guardedWindow.store(nullptr, std::memory_order_relaxed);
  if (window_ != nullptr) ::munmap(window_, kWindowBytes);
  window_ = nullptr;
  windowStartOffset_ = windowEndOffset_ = 0;
}

void LogFile::AppendOutsideWindow(const char* bytes, size_t lengthBytes) {
  // A full disk is not asked again for every line: CheckIdentity retries.
  if (mode_ == Mode::Mapped && !spaceShort_ && lengthBytes <= kChunkBytes && MoveWindowTo(cursorOffset_)) {
    if (cursorOffset_ + lengthBytes > windowEndOffset_) {
      spaceShort_ = true;  // the line would pass the file size limit
      return;
    }
    std::memcpy(window_ + (cursorOffset_ - windowStartOffset_), bytes, lengthBytes);
    cursorOffset_ += lengthBytes;
    return;
  }
  if (mode_ == Mode::Writes) WriteAll(bytes, lengthBytes);
  if (mode_ == Mode::Reopens) ReopenAndWrite(bytes, lengthBytes);
}

void LogFile::ReopenAndWrite(const char* bytes, size_t lengthBytes) {
  std::FILE* file = std::fopen(path_, "ab+");
  if (file == nullptr) return;
  std::fwrite(bytes, 1, lengthBytes, file);
  std::fflush(file);
  std::fclose(file);
}

bool LogFile::MoveWindowTo(uint64_t offset) {
  // A file cut short under the window is dealt with by the next identity
  // check; until then lines are dropped.
  if (windowLost.load(std::memory_order_relaxed)) return false;
  const uint64_t startOffset = offset / kChunkBytes * kChunkBytes;
  const uint64_t endOffset = std::min<uint64_t>(startOffset + kWindowBytes, FileSizeLimitBytes());
  if (endOffset <= offset) {
    spaceShort_ = true;
    return false;
  }
  // The space is taken by writing the zeros the file will hold until the
  // lines come: a full disk says so here, never at a fault on the window,
  // and the pages come into the cache in one pass.
  static const char kZeros[kChunkBytes] = {};
  while (reservedEndOffset_ < endOffset) {
    const size_t wantedBytes = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, endOffset - reservedEndOffset_));
    const ssize_t written = ::pwrite(fd_, kZeros, wantedBytes, static_cast<off_t>(reservedEndOffset_));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      spaceShort_ = true;  // a full disk or quota: lines are dropped
      return false;
    }
    reservedEndOffset_ += static_cast<uint64_t>(written);
  }
  Unmap();
  void* window = ::mmap(nullptr, kWindowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(startOffset));
  if (window == MAP_FAILED) {
    SwitchToWrites();
    return false;
  }
  window_ = static_cast<char*>(window);
  // The window's pages made writable in one call rather than by a fault for
  // each on the lines' way.
  // Kernels before 5.14 refuse it; the lines then fault the pages in.
  ::madvise(window_, static_cast<size_t>(endOffset - startOffset), kPopulateWrite);
  guardedWindow.store(window_, std::memory_order_relaxed);
  windowStartOffset_ = startOffset;
  windowEndOffset_ = endOffset;
  return true;
}

void LogFile::SwitchToWrites() {
  Unmap();
  if (reservedEndOffset_ > cursorOffset_) (void)::ftruncate(fd_, static_cast<off_t>(cursorOffset_));
  reservedEndOffset_ = cursorOffset_;
  ::lseek(fd_, static_cast<off_t>(cursorOffset_), SEEK_SET);
  mode_ = Mode::Writes;
}

// A write the kernel cuts short goes on from where it stopped; a failing one
// loses the rest of the line, and callers are not told.
void LogFile::WriteAll(const char* bytes, size_t lengthBytes) {
  if (regular_ && cursorOffset_ + lengthBytes > FileSizeLimitBytes()) return;
  while (lengthBytes > 0) {
    ssize_t written = ::write(fd_, bytes, lengthBytes);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    lengthBytes -= static_cast<size_t>(written);
    cursorOffset_ += static_cast<uint64_t>(written);
  }
}

void LogFile::FinishMapping() {
  if (mode_ == Mode::Mapped && ownerPid_ == ::getpid()) SwitchToWrites();
}

void LogFile::ForgetInChild() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mode_ = Mode::None;
  cursorOffset_ = checkedOffset_ = reservedEndOffset_ = 0;
  std::memset(path_, 0, sizeof path_);
}

void LogFile::CheckIdentity() {
  if (path_[0] == '\0' || mode_ == Mode::Reopens) return;
  if (fd_ < 0) {
    OpenAt(path_, false);  // the file could not be created before
    return;
  }
  if (ownerPid_ != ::getpid()) return;
  spaceShort_ = false;
  const bool lost = windowLost.exchange(false, std::memory_order_relaxed);
  struct stat named{};
  if (::stat(path_, &named) != 0) {
    if (errno == ENOENT) Reopen();
    return;
  }
  if (named.st_dev != device_ || named.st_ino != inode_) {
    Reopen();
    return;
  }
  if (!regular_) {
    checkedOffset_ = cursorOffset_;
    return;
  }
  // Cut short in place (emptied by hand, rotated by copying and truncating):
  // carry on from the new end, as an appending writer would.
  const uint64_t expectedBytes = mode_ == Mode::Mapped ? reservedEndOffset_ : cursorOffset_;
  if (static_cast<uint64_t>(named.st_size) < expectedBytes || lost) {
    Unmap();
    cursorOffset_ = reservedEndOffset_ = static_cast<uint64_t>(named.st_size);
    if (mode_ == Mode::Writes) ::lseek(fd_, static_cast<off_t>(cursorOffset_), SEEK_SET);
  }
  checkedOffset_ = cursorOffset_;
}

// The path names another file, or none: the old one is closed with its
// reserve cut off (a renamed log ends at its last line), and the file at the
// path, created when missing, receives what went into the old one since the
// last check, then every line after.
void LogFile::Reopen() {
  const int oldFd = fd_;
  const uint64_t fromOffset = checkedOffset_;
  const uint64_t toOffset = cursorOffset_;
  Unmap();
  if (reservedEndOffset_ > cursorOffset_) (void)::ftruncate(oldFd, static_cast<off_t>(cursorOffset_));
  fd_ = -1;
  mode_ = Mode::None;
  if (!OpenAt(path_, false)) {
    ::close(oldFd);
    return;
  }
  char carried[4096];
  for (uint64_t offset = fromOffset; offset < toOffset;) {
    const size_t wantedBytes = static_cast<size_t>(std::min<uint64_t>(sizeof carried, toOffset - offset));
    const ssize_t readBytes = ::pread(oldFd, carried, wantedBytes, static_cast<off_t>(offset));
    if (readBytes <= 0) break;
    Append(carried, static_cast<size_t>(readBytes));
    offset += static_cast<uint64_t>(readBytes);
  }
  ::close(oldFd);
  checkedOffset_ = cursorOffset_;
}

}  // namespace tavrik::log
