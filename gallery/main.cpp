#include "gallery.h"

int main(int argc, char** argv) { return gallery::run(argc, argv); }
END_OF_MAIN()
