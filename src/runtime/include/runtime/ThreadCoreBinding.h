#pragma once
// Binding threads to the processors of one NUMA node, node after node in turn. Only machines with more
// than one node and at most 64 processors are affected; elsewhere the call does nothing.
#include <cstdint>
#include <functional>

// What the binding reads and changes of the machine; replaceable for tests.
struct CpuTopology {
  // Logical processors online (0 is taken as 1).
  std::function<unsigned()> processorCount;
  // The highest NUMA node number; false when it cannot be read.
  std::function<bool(unsigned& highest)> highestNode;
  // Restricts a thread (kernel id) to the processors of `mask`; false with errno set on failure.
  std::function<bool(std::uint32_t threadId, std::uint64_t mask)> setAffinity;
};

// The running machine's topology.
CpuTopology SystemCpuTopology();
// Replaces the topology and starts the processor count and turn afresh.
void SetCpuTopology(CpuTopology topology);
// The topology in use (the process-tuning helpers read and change the machine through it too).
CpuTopology CurrentCpuTopology();

// Binds the thread with kernel id `threadId` to the node that holds the next processor in turn.
void BindThreadToCore(std::uint32_t threadId);
