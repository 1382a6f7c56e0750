// The count of live objects of the server, which DllCanUnloadNow reads.
#pragma once

namespace qp::shellext {

// Counted by every object of the server.
void ObjectCreated();
void ObjectDestroyed();
int LiveObjects();

}  // namespace qp::shellext
