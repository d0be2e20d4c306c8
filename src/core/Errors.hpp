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

// The port itself failed (read or write error, hang-up): the instrument is gone, not merely
// slow or confused, so retrying on the same file descriptor cannot help.
class PortLost : public IoError {
public:
    using IoError::IoError;
};

// An I/O error of a reply that stayed incomplete after the retries it was given: points of a
// sweep that never arrived. The message says what is missing.
class IncompleteReply : public IoError {
public:
    using IoError::IoError;
};
