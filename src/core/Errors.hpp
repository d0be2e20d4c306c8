#pragma once
// The two kinds of failure the program reports: I/O (instrument, port, network, files)
// and values (text that does not parse, illegal settings).
#include <stdexcept>
#include <string>

class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
