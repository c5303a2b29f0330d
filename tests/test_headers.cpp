// Compiled only to build the test programs' shared precompiled header
// (qorvane_test_headers in cmake/QorvaneLibrary.cmake).
