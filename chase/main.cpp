#include "chase.h"

int main() { return chase::run(); }
END_OF_MAIN()
