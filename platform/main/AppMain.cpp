// The program's entry point.

#include "platform/CWinApp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
