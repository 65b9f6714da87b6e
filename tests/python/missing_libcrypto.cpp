// Stands in for libcrypto.so.3 in a test of a process where libcrypto cannot be used: a library
// of that name with none of its functions.
extern "C" int tessik_missing_libcrypto() { return 0; }
