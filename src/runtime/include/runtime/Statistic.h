#pragma once
// Process-tuning helpers: dynamic priority boosting, thread placement on processor group 0, dynamic
// process affinity and the NUMA node report. Threads are named by their kernel id, processes by their id.
//
// Linux has no priority boosting, no processor groups beyond the one set of processors, no ideal
// processor to reset and no automatic affinity update: those calls succeed without effect, so their error
// texts never appear. The processor count, node count and affinity go through the CPU topology of
// ThreadCoreBinding.h, which tests replace.
#include <cstdint>

// Switches dynamic priority boosting on for a thread.
bool EnableThreadPriorityBoost(std::uint32_t threadId);
// Logical processors of the machine.
unsigned GetProcessorCount();
// Restricts a thread to the lowest N processors, N being the processor count (all 64 bits from 64 on).
void BindThreadToGroupZero(std::uint32_t threadId);
// Lets the system choose a thread's preferred processor again.
void ResetThreadIdealProcessor(std::uint32_t threadId);
// Lets the process's affinity follow processors added to the machine (no effect here) and logs that it did.
void EnableProcessAffinityUpdate();
// Logs the NUMA node count (then enables the affinity update) and enables process priority boosting.
void TuneProcess(std::uint32_t processId);
