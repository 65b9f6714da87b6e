#include <tessik/pdf/error.hpp>

// The reader's error is a plain record; this unit anchors the library until its loaders land.
