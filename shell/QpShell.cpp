// qpshell: carries out one command of the context menu (extract, add, mail, self-extractor)
// with a small progress window, then ends. The first argument names the command.
#include "shell/ShellMain.h"

int main(int argc, char** argv) { return qp::shell::ShellHelperMain(argc, argv); }
