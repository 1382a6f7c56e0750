// What the engine needs from the program that hosts it: a message pump, the engine's own
// questions (disk retry, cabinet errors and the like) and a busy cursor. Programs install a
// Qt implementation; tests install scripted ones. The default does nothing and answers every
// question with its safest button.
#pragma once

#include <cstdint>
#include <string>

enum TEngineMsgIcon : uint8_t { emiNone, emiError, emiWarning, emiInformation, emiQuestion };

// Buttons of a question; a set is their bitwise or.
enum TEngineMsgButton : unsigned {
  embNone = 0,
  embOK = 1u << 0,
  embCancel = 1u << 1,
  embYes = 1u << 2,
  embNo = 1u << 3,
  embRetry = 1u << 4,
  embAbort = 1u << 5,
  embIgnore = 1u << 6,
};

struct TEngineQuestion {
  std::string Caption;  // empty: the program's name
  std::string Text;
  TEngineMsgIcon Icon = emiNone;
  unsigned Buttons = embOK;
  TEngineMsgButton DefaultButton = embNone;  // embNone: the first button
};

class TEngineHost {
 public:
  virtual ~TEngineHost() = default;
  // Lets the user interface handle pending events (and so set a cancel flag).
  virtual void ProcessMessages() {}
  // Shows a question modally and returns the button chosen.
  virtual TEngineMsgButton AskQuestion(const TEngineQuestion& Question);
  // Busy cursor on (true) or off (false); calls nest.
  virtual void SetBusy(bool /*Busy*/) {}
};

// Marks the current thread as an engine worker for the life of the object: there EngineHost()
// is the silent default, so a worker never pumps the program's messages or asks the user.
class TWorkerThreadScope {
 public:
  TWorkerThreadScope();
  ~TWorkerThreadScope();
  TWorkerThreadScope(const TWorkerThreadScope&) = delete;
  TWorkerThreadScope& operator=(const TWorkerThreadScope&) = delete;

 private:
  bool FSaved;
};

// The safest reply among Buttons: Cancel, else Abort, else No, else OK, else the first one.
TEngineMsgButton SafestButton(unsigned Buttons);

// The host in use (never null).
TEngineHost& EngineHost();

// Installs Host (null restores the do-nothing default); returns the one installed before.
// The caller keeps ownership and must keep it alive while installed.
TEngineHost* SetEngineHost(TEngineHost* Host);

// Busy cursor for the life of the object.
class TEngineBusy {
 public:
  TEngineBusy() { EngineHost().SetBusy(true); }
  ~TEngineBusy() { EngineHost().SetBusy(false); }
  TEngineBusy(const TEngineBusy&) = delete;
  TEngineBusy& operator=(const TEngineBusy&) = delete;
};
