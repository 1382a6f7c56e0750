// qploader: the companion that qpshell starts when [Loader] says it is due. Its work lies
// outside this system; this stand-in takes no arguments and ends at once.
int main() { return 0; }
