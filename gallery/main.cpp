#include "gallery.h"

int main() { return gallery::run(); }
END_OF_MAIN()
