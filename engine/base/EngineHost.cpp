/*
 * Sends engine questions to the installed host, except on worker threads, where a thread-local
 * flag selects the silent built-in one.
 */
#include "engine/base/EngineHost.h"

namespace {
TEngineHost gDefaultHost;
TEngineHost* gHost = &gDefaultHost;
thread_local bool tWorker = false;
}  // namespace

TEngineMsgButton SafestButton(unsigned Buttons) {
  for (TEngineMsgButton b : {embCancel, embAbort, embNo, embOK})
    if (Buttons & b) return b;
  // Only Yes, Retry and Ignore can be left here; the lowest bit wins, so Retry with Ignore gives
  // Retry.
  for (unsigned bit = 1; bit <= embIgnore; bit <<= 1)
    if (Buttons & bit) return static_cast<TEngineMsgButton>(bit);
  return embNone;
}

TEngineMsgButton TEngineHost::AskQuestion(const TEngineQuestion& Question) {
  return SafestButton(Question.Buttons);
}

TEngineHost& EngineHost() { return tWorker ? gDefaultHost : *gHost; }

// Keeping the earlier flag lets scopes nest.
TWorkerThreadScope::TWorkerThreadScope() : FSaved(tWorker) { tWorker = true; }
TWorkerThreadScope::~TWorkerThreadScope() { tWorker = FSaved; }

TEngineHost* SetEngineHost(TEngineHost* Host) {
  TEngineHost* old = gHost;
  gHost = Host ? Host : &gDefaultHost;
  // The built-in host is reported as null, which can be passed back to restore it.
  return old == &gDefaultHost ? nullptr : old;
}
