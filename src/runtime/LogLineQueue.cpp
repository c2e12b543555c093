#include "runtime/LogLineQueue.h"

#include "runtime/AutoLock.h"
#include "runtime/LogFile.h"

#include <cstring>
#include <thread>
#include <utility>

namespace QivLog {

LogLineQueue::Batch::Batch(Batch&& other) noexcept
    : queue_(std::exchange(other.queue_, nullptr)),
      head_(std::exchange(other.head_, nullptr)),
      lines_(std::exchange(other.lines_, 0)),
      dropped_(std::exchange(other.dropped_, 0)) {}

LogLineQueue::Batch& LogLineQueue::Batch::operator=(Batch&& other) noexcept {
  if (this != &other) {
    Release();
    queue_ = std::exchange(other.queue_, nullptr);
    head_ = std::exchange(other.head_, nullptr);
    lines_ = std::exchange(other.lines_, 0);
    dropped_ = std::exchange(other.dropped_, 0);
  }
  return *this;
}

LogLineQueue::Batch::~Batch() {
  Release();
}

void LogLineQueue::Batch::Release() {
  if (queue_ != nullptr && head_ != nullptr) queue_->Recycle(head_);
  head_ = nullptr;
}

LogLineQueue::LogLineQueue(std::uint64_t maxLines) : maxLines_(maxLines) {}

LogLineQueue::~LogLineQueue() {
  for (Block* list : {head_, spare_}) {
    while (list != nullptr) delete std::exchange(list, list->next);
  }
}

void LogLineQueue::Block::WaitForCopies(std::size_t first) const {
  for (std::size_t line = first; line < lineCount; ++line) {
    while ((lengths[line].load(std::memory_order_acquire) & kCopying) != 0) std::this_thread::yield();
  }
}

LogLineQueue::Block* LogLineQueue::NewBlock() {
  // Made outside the lock. Its text bytes are left as they come (default initialisation): each line's
  // place is written before it is read, so filling them first would only touch every page twice.
  return new Block;
}

void LogLineQueue::Add(const char* text, std::size_t length) {
  // A text cut to the longest line keeps its own final line feed, so the next line starts on its own.
  bool endsLine = false;
  if (length > kMaxLineLength) {
    endsLine = text[length - 1] == '\n';
    length = endsLine ? kMaxLineLength - 1 : kMaxLineLength;
  }
  const std::size_t fileLength = FileTextLength(text, length) + (endsLine ? 2 : 0);
  Block* spare = nullptr;
  Block* target = nullptr;
  std::size_t line = 0;
  std::size_t offset = 0;
  for (;;) {
    {
      AutoLock guard(lock_);
      if (ReserveLocked(fileLength, spare, target, line, offset)) break;
    }
    // Memory is taken while the lock is free; another thread may meanwhile have added a block, and then
    // this one is kept for later.
    spare = NewBlock();
  }
  char* const end = CopyAsFileText(text, length, target->bytes + offset);
  if (endsLine) std::memcpy(end, "\r\n", 2);
  target->lengths[line].store(static_cast<std::uint16_t>(fileLength), std::memory_order_release);
}

// Nothing changes when a new block is needed first, so a line is dropped and counted only once.
bool LogLineQueue::ReserveLocked(std::size_t fileLength, Block*& spare, Block*& target, std::size_t& line,
                                 std::size_t& offset) {
  Block* tail = tail_;
  if (tail == nullptr || tail->lineCount == kBlockLines || kBlockBytes - tail->end < fileLength) {
    Block* fresh = TakeSpareLocked();
    if (fresh == nullptr) {
      if (spare == nullptr) return false;
      fresh = std::exchange(spare, nullptr);
    }
    fresh->next = nullptr;
    fresh->begin = fresh->end = fresh->firstLine = fresh->lineCount = 0;
    if (tail == nullptr) {
      head_ = fresh;
    } else {
      tail->next = fresh;
    }
    tail_ = tail = fresh;
  }
  if (spare != nullptr) RecycleLocked(std::exchange(spare, nullptr));
  if (lines_ > maxLines_) {
    DropOldestLocked();
    ++dropped_;
  }
  target = tail;
  line = tail->lineCount++;
  offset = tail->end;
  tail->end += fileLength;
  tail->lengths[line].store(static_cast<std::uint16_t>(fileLength | Block::kCopying),
                            std::memory_order_relaxed);
  ++lines_;
  return true;
}

// A block dropped or cleared from the queue may still be receiving a text whose line is gone; it is used
// again only once that copy is over.
LogLineQueue::Block* LogLineQueue::TakeSpareLocked() {
  Block* block = spare_;
  if (block == nullptr) return nullptr;
  spare_ = block->next;
  block->WaitForCopies(0);
  return block;
}

void LogLineQueue::DropOldestLocked() {
  Block* head = head_;
  head->begin += head->lengths[head->firstLine++].load(std::memory_order_relaxed) & ~Block::kCopying;
  --lines_;
  if (head->firstLine < head->lineCount) return;
  if (head == tail_) {
    // Written from its start again: a text still being copied for a dropped line must be in place first.
    head->WaitForCopies(0);
    head->begin = head->end = head->firstLine = head->lineCount = 0;
    return;
  }
  head_ = head->next;
  RecycleLocked(head);
}

LogLineQueue::Batch LogLineQueue::TakeAll() {
  Batch batch;
  {
    AutoLock guard(lock_);
    batch.queue_ = this;
    batch.head_ = std::exchange(head_, nullptr);
    tail_ = nullptr;
    batch.lines_ = std::exchange(lines_, 0);
    batch.dropped_ = std::exchange(dropped_, 0);
  }
  // No new line goes into the taken blocks; those whose place was reserved are copied in shortly.
  for (const Block* block = batch.head_; block != nullptr; block = block->next)
    block->WaitForCopies(block->firstLine);
  return batch;
}

void LogLineQueue::PutBack(Batch batch) {
  if (batch.queue_ != this) return;
  if (batch.head_ == nullptr) {
    AutoLock guard(lock_);
    dropped_ += std::exchange(batch.dropped_, 0);
    return;
  }
  Block* last = batch.head_;
  while (last->next != nullptr) last = last->next;
  AutoLock guard(lock_);
  if (lines_ == 0) {
    // Only an emptied block can be left: the batch's last block takes the place of the queue's tail.
    while (head_ != nullptr) RecycleLocked(std::exchange(head_, head_->next));
    tail_ = nullptr;
  }
  last->next = head_;
  head_ = std::exchange(batch.head_, nullptr);
  if (tail_ == nullptr) tail_ = last;
  lines_ += std::exchange(batch.lines_, 0);
  dropped_ += std::exchange(batch.dropped_, 0);
  while (lines_ > maxLines_) {
    DropOldestLocked();
    ++dropped_;
  }
}

void LogLineQueue::Clear() {
  AutoLock guard(lock_);
  Block* blocks = std::exchange(head_, nullptr);
  tail_ = nullptr;
  lines_ = 0;
  while (blocks != nullptr) RecycleLocked(std::exchange(blocks, blocks->next));
}

std::uint64_t LogLineQueue::LineCount() {
  AutoLock guard(lock_);
  return lines_;
}

void LogLineQueue::Recycle(Block* blocks) {
  // The list is walked before the lock is taken: a large batch has thousands of blocks.
  Block* last = blocks;
  while (last->next != nullptr) last = last->next;
  AutoLock guard(lock_);
  last->next = spare_;
  spare_ = blocks;
}

void LogLineQueue::RecycleLocked(Block* block) {
  block->next = spare_;
  spare_ = block;
}

}  // namespace QivLog
