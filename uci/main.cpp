// Program entry: the engine takes no arguments; everything comes over UCI.
#include "uci/uci.h"

int main(int argc, char** argv) { return uci_main(argc, argv); }
