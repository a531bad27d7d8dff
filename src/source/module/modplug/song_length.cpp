#include "song_length.h"

#include <libmodplug/stdafx.h>
#include <libmodplug/sndfile.h>

#include <algorithm>
#include <vector>

namespace tavrik::source {
namespace {

constexpr uint8_t kEndOfSong = 0xFF;
constexpr uint8_t kSkipOrder = 0xFE;
// Bounds on the walk whatever the module holds (a pattern loop nested in
// jumps could otherwise run for a very long time). Rows alone do not bound
// the time: each row looks at every channel's command, and each repeat of a
// pattern loop forgets every row it spans, so the walk also stops after
// kMaxStepsWalked of those steps (a fraction of a second even for a hostile
// module, hours of music for any real one).
constexpr uint64_t kMaxRowsWalked = 1u << 22;
constexpr uint64_t kMaxStepsWalked = 1u << 22;

// The rows already walked, one bit per (order, row): a bit set and cleared
// costs nothing, where a tree of visited rows allocated on every row.
class VisitedRows {
 public:
  explicit VisitedRows(uint32_t rowsPerOrder) : rowsPerOrder_(rowsPerOrder), bits_(size_t{MAX_ORDERS} * rowsPerOrder) {}
  // Marks the row; false when it was marked already.
  bool Mark(uint32_t order, uint32_t row) {
    const size_t at = Index(order, row);
    if (bits_[at]) return false;
    bits_[at] = true;
    return true;
  }
  void Forget(uint32_t order, uint32_t row) { bits_[Index(order, row)] = false; }

 private:
  size_t Index(uint32_t order, uint32_t row) const { return size_t{order} * rowsPerOrder_ + row; }
  uint32_t rowsPerOrder_;
  std::vector<bool> bits_;
};

// The longest pattern of the song: no row the walk reaches lies beyond it.
uint32_t LongestPatternRows(const CSoundFile& song) {
  uint32_t rows = 1;
  for (uint32_t pattern = 0; pattern < MAX_PATTERNS; ++pattern) {
    if (song.Patterns[pattern] != nullptr) rows = std::max<uint32_t>(rows, song.PatternSize[pattern]);
  }
  return rows;
}

struct ChannelLoop {
  uint32_t StartRow = 0;
  uint32_t Remaining = 0;
};

// The extended command of a row that sets a pattern loop (x = 0 marks the
// start, x > 0 repeats), or a pattern delay.
bool IsLoopCommand(const MODCOMMAND& command) {
  return (command.command == CMD_MODCMDEX && (command.param & 0xF0) == 0x60) ||
         (command.command == CMD_S3MCMDEX && (command.param & 0xF0) == 0xB0);
}
bool IsDelayCommand(const MODCOMMAND& command) {
  return (command.command == CMD_MODCMDEX || command.command == CMD_S3MCMDEX) && (command.param & 0xF0) == 0xE0;
}

// A speed libmodplug takes for a possible end of the song.
bool IsEndSpeed(const CSoundFile& song, uint32_t speed) {
  return speed == 0 || speed >= 0x80 || ((song.m_nType & (MOD_TYPE_MOD | MOD_TYPE_XM | MOD_TYPE_MT2)) && speed >= 0x1E);
}

// True when nothing but silence follows (order, row) in order-list sequence:
// no note, no volume command, no effect other than speed, tempo and the
// extended commands that change nothing audible, up to the end of the list.
bool NothingPlaysFrom(const CSoundFile& song, uint32_t startOrder, uint32_t startRow) {
  const uint32_t channels = song.m_nChannels;
  for (uint32_t order = startOrder; order < MAX_ORDERS; ++order) {
    const uint32_t pattern = song.Order[order];
    if (pattern == kSkipOrder) continue;
    if (pattern >= MAX_PATTERNS) return true;
    const MODCOMMAND* cells = song.Patterns[pattern];
    if (cells == nullptr) continue;
    const size_t end = size_t{song.PatternSize[pattern]} * channels;
    for (size_t at = order == startOrder ? size_t{startRow} * channels : 0; at < end; ++at) {
      const MODCOMMAND& cell = cells[at];
      if (cell.note != 0 || cell.volcmd != 0) return false;
      uint32_t command = cell.command;
      const uint32_t extended = cell.param & 0xF0;
      if (command == CMD_MODCMDEX && (extended == 0 || extended == 0x60 || extended == 0xE0 || extended == 0xF0)) {
        command = 0;
      }
      if (command != 0 && command != CMD_SPEED && command != CMD_TEMPO) return false;
    }
  }
  return false;
}

}  // namespace

uint32_t SongLengthFrames(const CSoundFile& song, uint32_t samplesPerSec) {
  const uint32_t channels = std::max<uint32_t>(song.m_nChannels, 1);
  uint32_t speed = song.m_nDefaultSpeed ? song.m_nDefaultSpeed : 6;
  uint32_t tempo = song.m_nDefaultTempo ? song.m_nDefaultTempo : 125;
  std::vector<ChannelLoop> loops(channels);
  VisitedRows visited(LongestPatternRows(song));
  uint64_t frames = 0;
  uint64_t fadeEnd = UINT64_MAX;  // where libmodplug's end-of-song fade stops
  uint64_t steps = 0;
  uint32_t order = 0, row = 0;
  for (uint64_t walked = 0; walked < kMaxRowsWalked && steps < kMaxStepsWalked; ++walked) {
    while (order < MAX_ORDERS && song.Order[order] == kSkipOrder) ++order, row = 0;
    if (order >= MAX_ORDERS || song.Order[order] == kEndOfSong) break;
    const uint32_t pattern = song.Order[order];
    if (pattern >= MAX_PATTERNS || song.Patterns[pattern] == nullptr) break;
    const uint32_t rows = song.PatternSize[pattern];
    if (row >= rows) {
      ++order, row = 0;
      continue;
    }
    if (!visited.Mark(order, row)) break;
    steps += channels;

    uint32_t nextOrder = order, nextRow = row + 1;
    bool jumped = false;
    uint32_t delay = 0;
    const MODCOMMAND* commands = song.Patterns[pattern] + size_t{row} * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      const MODCOMMAND& command = commands[c];
      switch (command.command) {
        case CMD_SPEED:
          if (fadeEnd == UINT64_MAX && IsEndSpeed(song, command.param) && NothingPlaysFrom(song, order, row + 1)) {
            fadeEnd = frames + samplesPerSec;
          }
          if (command.param != 0) speed = command.param;
          break;
        case CMD_TEMPO:
          if (command.param >= 0x20) tempo = command.param;
          break;
        case CMD_POSITIONJUMP:
          nextOrder = command.param;
          if (!jumped) nextRow = 0;
          jumped = true;
          break;
        case CMD_PATTERNBREAK:
          if (!jumped) nextOrder = order + 1;
          nextRow = command.param;
          jumped = true;
          break;
        default:
          break;
      }
      if (IsDelayCommand(command)) delay = command.param & 0x0F;
      if (IsLoopCommand(command)) {
        ChannelLoop& loop = loops[c];
        const uint32_t count = command.param & 0x0F;
        if (count == 0) {
          loop.StartRow = row;
        } else if (loop.Remaining == 0) {
          loop.Remaining = count;
        } else {
          --loop.Remaining;
        }
        if (count != 0 && loop.Remaining != 0) {
          // The rows of the loop are played again: forget having seen them.
          for (uint32_t r = loop.StartRow; r <= row; ++r) visited.Forget(order, r);
          if (loop.StartRow <= row) steps += row - loop.StartRow + 1;
          nextOrder = order, nextRow = loop.StartRow;
          jumped = true;
        }
      }
    }
    // The player's tick length at its initial tempo factor of 128.
    const uint64_t tickFrames = (uint64_t{samplesPerSec} * 5 * 128) / (uint64_t{tempo} * 256);
    frames += uint64_t{speed} * tickFrames * (1 + delay);
    if (nextOrder != order) {
      // A jump to a pattern starts its loops afresh.
      for (ChannelLoop& loop : loops) loop = ChannelLoop{};
    }
    order = nextOrder, row = nextRow;
    if (frames >= fadeEnd) break;
  }
  return static_cast<uint32_t>(std::min<uint64_t>({frames, fadeEnd, UINT32_MAX}));
}

}  // namespace tavrik::source
