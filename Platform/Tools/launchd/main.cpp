/*
 * Runs the shared tool entry point as launchd, returning its status.
 */
#include "Platform/Tools/Tools.h"

int main(int argc, char** argv) { return Tools::toolMain("launchd", argc, argv); }
