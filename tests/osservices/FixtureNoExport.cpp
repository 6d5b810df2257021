// A shared library that lacks the fixture's export.
extern "C" __attribute__((visibility("default"))) int zlSomethingElse() { return 7; }
