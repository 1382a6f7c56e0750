// The program qpsfx: the self-extractor builder's window.
#pragma once

#include <functional>

namespace qp::sfx {

class TfrmMainSfx;

// Runs the program; `prepare` (tests) sets seams of the window before it shows.
int SfxBuilderMain(int argc, char** argv, const std::function<void(TfrmMainSfx&)>& prepare = {});

}  // namespace qp::sfx
