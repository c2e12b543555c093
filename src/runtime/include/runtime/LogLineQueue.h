#pragma once
// The process logger's queue of finished lines, oldest first. Each line is kept in the form it takes in the
// log file (every line feed as carriage return and line feed), copied into blocks of memory that are used
// again from batch to batch: adding a line neither allocates nor frees once the queue has its blocks, and
// the writer hands whole blocks to the file without copying them again. The lock is held only to reserve
// a line's place; the text is copied after it is released, and a batch waits for copies still under way
// in its blocks. Blocks a batch has written are kept
// for the lines to come until the queue is destroyed, so the queue's memory is that of its fullest moment,
// which its bound limits.
//
// The queue is bounded: a line added while it already holds more than its maximum number of lines removes
// the oldest one, which is counted as dropped until the next batch is taken. It thus holds at most the
// maximum plus one lines.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runtime/CriticalSection.h"

namespace QivLog {

class LogLineQueue {
 public:
  // Longest text queued as one line, in characters before its line feeds are widened; longer ones are cut,
  // keeping the final line feed of a text that ends in one.
  static constexpr std::size_t kMaxLineLength = 4095;
  // Size of one block of queued text, and the most lines one block holds.
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  static constexpr std::size_t kBlockLines = 4096;

 private:
  struct Block;

 public:
  // The lines taken out for one batch, in queue order, and the number of lines dropped before them. Its
  // blocks return to the queue when it is destroyed.
  class Batch {
   public:
    Batch() = default;
    Batch(Batch&& other) noexcept;
    Batch& operator=(Batch&& other) noexcept;
    ~Batch();

    std::uint64_t LineCount() const { return lines_; }
    std::uint64_t DroppedLines() const { return dropped_; }
    // Calls `piece(data, length)` for each run of file text, in order.
    template <typename Piece>
    void ForEachPiece(Piece&& piece) const;

   private:
    friend class LogLineQueue;
    void Release();

    LogLineQueue* queue_ = nullptr;
    Block* head_ = nullptr;
    std::uint64_t lines_ = 0;
    std::uint64_t dropped_ = 0;
  };

  explicit LogLineQueue(std::uint64_t maxLines);
  ~LogLineQueue();
  LogLineQueue(const LogLineQueue&) = delete;
  LogLineQueue& operator=(const LogLineQueue&) = delete;

  // Adds `length` characters of `text` (cut to kMaxLineLength) as one line.
  void Add(const char* text, std::size_t length);
  // Takes out every queued line and the dropped-line count, which starts again at 0.
  Batch TakeAll();
  // Returns a batch taken from this queue that could not be written: its lines go back before those queued
  // since and its dropped-line count is added to the queue's. The bound still holds: the oldest lines beyond
  // the maximum are dropped and counted.
  void PutBack(Batch batch);
  // Removes every queued line without counting it as dropped.
  void Clear();
  std::uint64_t LineCount();

 private:
  // Reserves `fileLength` bytes for a new line in the last block; false when a new block is needed first.
  bool ReserveLocked(std::size_t fileLength, Block*& spare, Block*& target, std::size_t& line,
                     std::size_t& offset);
  Block* TakeSpareLocked();
  void DropOldestLocked();
  Block* NewBlock();
  // Keeps blocks for reuse.
  void Recycle(Block* blocks);
  void RecycleLocked(Block* block);

  const std::uint64_t maxLines_;
  qivmisc::CriticalSection lock_;  // guards everything below
  Block* head_ = nullptr;
  Block* tail_ = nullptr;
  Block* spare_ = nullptr;
  std::uint64_t lines_ = 0;
  std::uint64_t dropped_ = 0;
};

// One block of queued text: lines [firstLine, lineCount) occupy bytes [begin, end). The fields are guarded
// by the queue's lock while the block is in the queue. Each line's length (in the file's form, so at most
// 2 * kMaxLineLength) carries kCopying from its reservation until its text is in place.
struct LogLineQueue::Block {
  static constexpr std::uint16_t kCopying = 0x8000;

  Block* next = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t firstLine = 0;
  std::size_t lineCount = 0;
  std::atomic<std::uint16_t> lengths[kBlockLines] = {};
  char bytes[kBlockBytes];  // not initialised: only [begin, end) is ever read

  // Waits until the texts of lines [first, lineCount) are in place.
  void WaitForCopies(std::size_t first) const;
};

template <typename Piece>
void LogLineQueue::Batch::ForEachPiece(Piece&& piece) const {
  for (const Block* block = head_; block != nullptr; block = block->next) {
    if (block->end > block->begin) piece(block->bytes + block->begin, block->end - block->begin);
  }
}

}  // namespace QivLog
