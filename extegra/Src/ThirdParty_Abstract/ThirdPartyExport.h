// Marks what a plug-in library shows to Extegra: the C creator function and the
// interface classes (whose type information must match across the library boundary).
// Everything else in a plug-in stays hidden (build it with hidden visibility).
#pragma once

#define THIRDPARTY_API __attribute__((visibility("default")))
#define THIRDPARTY_EXPORT extern "C" THIRDPARTY_API
