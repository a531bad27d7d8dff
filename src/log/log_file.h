// The file behind the diagnostic log.
//
// A regular file is written through a shared mapping of a window of it: a
// line is a copy into the page cache, with no system call, and it is the
// kernel's once the copy is done, so a process killed right after keeps it.
// The window's space is taken before it is used, by writing the zeros the
// file holds until lines replace them, so a full disk shows at that write,
// never as a fault on the window; while the file is open it therefore ends in
// up to kWindowBytes of zero bytes after the last line. Close, and the finish
// at a normal exit, cut them off.
//
// Anything else (a pipe, a device such as /dev/null, a file that cannot be
// mapped or read back) gets one write() per line instead.
//
// Not thread-safe: the log lock guards every call.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrik::log {

// How lines reach the file: the mapping (what the library uses), and two
// plainer writers that benchmarks weigh it against.
enum class LogWriter {
  Mapped,         // a copy into a shared mapping; write() where that cannot be had
  WritePerLine,   // one write() per line on a file kept open
  ReopenPerLine,  // open, append, flush and close the file for every line
};

class LogFile {
 public:
  // Taken ahead of the writer, in chunks; the window the mapping covers is
  // two chunks, so a line (at most a few kilobytes) always fits past the
  // chunk the cursor is in.
  static constexpr size_t kChunkBytes = 64 * 1024;
  static constexpr size_t kWindowBytes = 2 * kChunkBytes;

  // Creates the file at path (an absolute path) empty. False when it cannot
  // be opened; lines are then dropped until CheckIdentity manages to create
  // it.
  bool Open(const char* path, LogWriter writer = LogWriter::Mapped);
  // Cuts the reserve off and closes; later lines are dropped until Open.
  void Close();

  // Appends bytes; dropped when no space can be had (a full disk, the file
  // size limit) or there is no file.
  void Append(const char* bytes, size_t lengthBytes) {
    if (cursorOffset_ + lengthBytes <= windowEndOffset_) {
      std::memcpy(window_ + (cursorOffset_ - windowStartOffset_), bytes, lengthBytes);
      cursorOffset_ += lengthBytes;
      return;
    }
    AppendOutsideWindow(bytes, lengthBytes);
  }

  // A few system calls; the log runs it now and then, never per line. When
  // the path no longer names the open file (removed, renamed away, replaced)
  // the file is created again there, holding what was written since the last
  // check; a file cut short in place is written on from its new end. A full
  // disk is tried again from here, so a full disk costs nothing per line.
  void CheckIdentity();

  // Cuts the reserve off and goes on with one write() per line: for a
  // process that exits with the log still open. Nothing in a forked child:
  // the file and its reserve are its parent's.
  void FinishMapping();

  // A forked child must not write into, cut or grow its parent's file: its
  // view of the file is dropped (the parent's is untouched) and its lines are
  // dropped until the log is started again.
  void ForgetInChild();

  // Bytes written since Open (the file's length once closed).
  uint64_t LengthBytes() const { return cursorOffset_; }

 private:
  enum class Mode { None, Mapped, Writes, Reopens };

  void AppendOutsideWindow(const char* bytes, size_t lengthBytes);
  // Maps the window that holds offset, reserving its space first. False when
  // the space cannot be had.
  bool MoveWindowTo(uint64_t offset);
  void Unmap();
  // Sets the writer up on fd_, written on from cursorOffset_.
  void StartWriting();
  void SwitchToWrites();
  void WriteAll(const char* bytes, size_t lengthBytes);
  void ReopenAndWrite(const char* bytes, size_t lengthBytes);
  bool OpenAt(const char* path, bool emptyIt);
  void CloseFile();
  void Reopen();

  int fd_ = -1;
  pid_t ownerPid_ = 0;
  Mode mode_ = Mode::None;
  bool regular_ = false;     // the file is a regular file (size limits apply)
  bool spaceShort_ = false;  // the last reserve failed; retried by CheckIdentity
  dev_t device_ = 0;
  ino_t inode_ = 0;
  char* window_ = nullptr;
  uint64_t windowStartOffset_ = 0;
  uint64_t windowEndOffset_ = 0;  // end of the usable, reserved part of the window
  uint64_t reservedEndOffset_ = 0;
  uint64_t cursorOffset_ = 0;
  uint64_t checkedOffset_ = 0;  // cursor at the last identity check
  char path_[1024] = {};
};

}  // namespace tavrik::log
