// Termination requests (SIGTERM, SIGINT, SIGHUP: a kill, Ctrl+C, a logout or a closed
// terminal) turned into a call in the event loop, so that a program ends through its own
// cancel and close path: its private temporary folder goes at exit and a half-written file
// is rolled back instead of being left in the user's folder.
#pragma once

#include <functional>

class QObject;

namespace qp {

// Catches the three signals from now on and calls onRequest from the event loop of the
// calling thread (the main thread) once per request; `context` owns the notifier. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
// Returns false when the signals could not be caught (they keep their default action).
bool CatchTerminationSignals(QObject* context, std::function<void()> onRequest);

// True once a termination signal arrived (also before the event loop has run the call).
bool TerminationRequested();

// Ignores SIGXFSZ from now on: a write beyond the file-size limit (ulimit -f) then fails with
// EFBIG and goes the program's own write-error way (the temporary removed, the original kept),
// as on a full disk, instead of ending the program with the half-written file left behind.
// Programs call it first thing.
void IgnoreFileSizeSignal();

}  // namespace qp
