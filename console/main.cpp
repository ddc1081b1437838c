#include "headless_main.h"

int main(int argc, char** argv) { return ivr::IvrdeskMain(argc, argv); }
