#include "source/module/song_length.h"

#include <libmodplug/stdafx.h>
#include <libmodplug/sndfile.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tavrik::source {
namespace {

constexpr uint8_t kEndOfSong = 0xFF;
constexpr uint8_t kSkipOrder = 0xFE;
// A bound on the walk whatever the module holds (a pattern loop nested in
// jumps could otherwise run for a very long time).
constexpr uint64_t kMaxRowsWalked = 1u << 22;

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

}  // namespace

uint32_t SongLengthFrames(const CSoundFile& song, uint32_t samplesPerSec) {
  const uint32_t channels = std::max<uint32_t>(song.m_nChannels, 1);
  uint32_t speed = song.m_nDefaultSpeed ? song.m_nDefaultSpeed : 6;
  uint32_t tempo = song.m_nDefaultTempo ? song.m_nDefaultTempo : 125;
  std::vector<ChannelLoop> loops(channels);
  std::set<uint32_t> visited;  // order << 16 | row
  uint64_t frames = 0;
  uint32_t order = 0, row = 0;
  for (uint64_t walked = 0; walked < kMaxRowsWalked; ++walked) {
    while (order < MAX_ORDERS && song.Order[order] == kSkipOrder) ++order, row = 0;
    if (order >= MAX_ORDERS || song.Order[order] == kEndOfSong) break;
    const uint32_t pattern = song.Order[order];
    if (pattern >= MAX_PATTERNS || song.Patterns[pattern] == nullptr) break;
    const uint32_t rows = song.PatternSize[pattern];
    if (row >= rows) {
      ++order, row = 0;
      continue;
    }
    if (!visited.insert(order << 16 | row).second) break;

    uint32_t nextOrder = order, nextRow = row + 1;
    bool jumped = false;
    uint32_t delay = 0;
    const MODCOMMAND* commands = song.Patterns[pattern] + size_t{row} * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      const MODCOMMAND& command = commands[c];
      switch (command.command) {
        case CMD_SPEED:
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
          for (uint32_t r = loop.StartRow; r <= row; ++r) visited.erase(order << 16 | r);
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
  }
  return static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
}

}  // namespace tavrik::source
