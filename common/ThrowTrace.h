// Records the stack of every C++ throw in the thread that throws, so that a report about an
// exception nobody handled shows where it was raised, not where it was caught. Off until a
// program turns it on (its crash dialog does).
#pragma once

#include <ctime>
#include <vector>

namespace qp {

void SetThrowTracking(bool on);
// The stack recorded when this thread last threw, and when; false when none was recorded.
bool LastThrowStack(std::vector<void*>& frames, std::time_t& when);
void ClearLastThrowStack();
void RecordThrow();

}  // namespace qp
