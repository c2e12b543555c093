/*
 * One process-wide random pool, built on first use; generating bytes and adding entropy both run
 * under one mutex so threads can share it.
 */
#include "runtime/SharedRandomPool.h"

namespace qivsign {

SharedRandomPool& SharedRandomPool::Instance() {
  static SharedRandomPool pool;
  return pool;
}

void SharedRandomPool::GenerateBlock(CryptoPP::byte* output, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  pool_.GenerateBlock(output, size);
}

void SharedRandomPool::IncorporateEntropy(const CryptoPP::byte* input, std::size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  pool_.IncorporateEntropy(input, length);
}

}  // namespace qivsign
