// The translation unit that builds the test executables' precompiled header
// (tests/CMakeLists.txt, test_pch).
