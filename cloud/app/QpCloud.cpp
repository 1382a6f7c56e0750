// qpcloud: the cloud companion. Without arguments it manages the cloud profiles; with a file,
// a left and a top position it opens there and uploads that file on the next Upload.
#include "cloud/app/CloudCompanion.h"

int main(int argc, char** argv) { return qp::cloud::CloudCompanionMain(argc, argv); }
