/*
 * Keeps one atomic tally that threads can raise, lower and read without a lock.
 */
#include "shellext/LiveObjects.h"

#include <atomic>

namespace qp::shellext {

namespace {
std::atomic<int> ObjectCount{0};
}  // namespace

void ObjectCreated() { ++ObjectCount; }
void ObjectDestroyed() { --ObjectCount; }
int LiveObjects() { return ObjectCount; }

}  // namespace qp::shellext
