// The program qpcloud: the cloud companion's window.
#pragma once

#include <functional>

namespace qp::cloud {

class TfrmCloudMain;

// Runs the program; `prepare` (tests) sets seams of the window before it shows.
int CloudCompanionMain(int argc, char** argv, const std::function<void(TfrmCloudMain&)>& prepare = {});

}  // namespace qp::cloud
