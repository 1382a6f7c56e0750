// The engine's host in a window program: pending events are processed while the engine
// works, its questions are message boxes through the dialog seam, and its busy calls show
// the wait cursor.
#pragma once

#include <QElapsedTimer>

#include "engine/base/EngineHost.h"

namespace qp {

class TQtEngineHost : public TEngineHost {
public:
  void ProcessMessages() override;
  TEngineMsgButton AskQuestion(const TEngineQuestion& Question) override;
  void SetBusy(bool Busy) override;

private:
  int busy_ = 0;
  QElapsedTimer pumped_;
};

}  // namespace qp
