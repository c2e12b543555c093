#include "runtime/LogLineQueue.h"

#include "runtime/AutoLock.h"
#include "runtime/LogFile.h"

#include <cstring>
#include <new>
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

LogLineQueue::Block* LogLineQueue::NewBlock() {
  Block* block = new Block;
  // Touched here, outside the lock, so that the first lines copied into it do not fault its pages in.
  std::memset(block, 0, sizeof *block);
  return block;
}

void LogLineQueue::Add(const char* text, std::size_t length) {
  if (length > kMaxLineLength) length = kMaxLineLength;
  const std::size_t fileLength = FileTextLength(text, length);
  Block* spare = nullptr;
  for (;;) {
    {
      AutoLock guard(lock_);
      if (AddLocked(text, length, fileLength, spare)) break;
    }
    // Memory is taken while the lock is free; another thread may meanwhile have added a block, and then
    // this one is kept for later.
    spare = NewBlock();
  }
}

// Adds the line when there is room for it (in the last block, a kept block or `spare`); false when a new
// block is needed first. Nothing changes then, so the line is dropped and counted only once.
bool LogLineQueue::AddLocked(const char* text, std::size_t length, std::size_t fileLength, Block*& spare) {
  Block* tail = tail_;
  if (tail == nullptr || tail->lineCount == kBlockLines || kBlockBytes - tail->end < fileLength) {
    Block* fresh = spare_;
    if (fresh != nullptr) {
      spare_ = fresh->next;
    } else if (spare != nullptr) {
      fresh = std::exchange(spare, nullptr);
    } else {
      return false;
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
  CopyAsFileText(text, length, tail->bytes + tail->end);
  tail->end += fileLength;
  tail->lengths[tail->lineCount++] = static_cast<std::uint16_t>(fileLength);
  ++lines_;
  return true;
}

void LogLineQueue::DropOldestLocked() {
  Block* head = head_;
  head->begin += head->lengths[head->firstLine++];
  --lines_;
  if (head->firstLine < head->lineCount) return;
  if (head == tail_) {
    head->begin = head->end = head->firstLine = head->lineCount = 0;
    return;
  }
  head_ = head->next;
  RecycleLocked(head);
}

LogLineQueue::Batch LogLineQueue::TakeAll() {
  Batch batch;
  AutoLock guard(lock_);
  batch.queue_ = this;
  batch.head_ = std::exchange(head_, nullptr);
  tail_ = nullptr;
  batch.lines_ = std::exchange(lines_, 0);
  batch.dropped_ = std::exchange(dropped_, 0);
  return batch;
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
