#pragma once
// The result handed to a completion handler: the operation's result code.
#include <dravo/dravo.h>

namespace Dravo {

class AsyncOperationResult : public IAsyncOperationResult {
 public:
  explicit AsyncOperationResult(unsigned code = ResultFailure) : m_code(code) {}
  AsyncOperationResult(const AsyncOperationResult&) = default;
  AsyncOperationResult& operator=(const AsyncOperationResult&) = default;
  virtual ~AsyncOperationResult() = default;

  unsigned GetResult() override { return m_code; }

 private:
  unsigned m_code;
};

}  // namespace Dravo
