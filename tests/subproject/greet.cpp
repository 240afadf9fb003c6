// Greets through the parent's shared library, which holds hello's logging library.
#include "greeting.h"

int main() { parent::greet("ann"); }
