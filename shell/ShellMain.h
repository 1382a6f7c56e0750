// The program qpshell: one command of the context menu, then the end.
#pragma once

#include <functional>

namespace qp::shell {

class TfrmMainAdd;

// Runs the program; `prepare` (tests) sets seams of the form before the run starts.
int ShellHelperMain(int argc, char** argv, const std::function<void(TfrmMainAdd&)>& prepare = {});

}  // namespace qp::shell
