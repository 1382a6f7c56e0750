// qpsfx: the self-extractor builder. One optional parameter: the archive.
#include "sfx/SfxMain.h"

int main(int argc, char** argv) { return qp::sfx::SfxBuilderMain(argc, argv); }
