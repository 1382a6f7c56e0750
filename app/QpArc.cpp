// qparc: the archive manager's main window.
#include "app/Main.h"

int main(int argc, char** argv) { return qp::ArchiveManagerMain(argc, argv); }
