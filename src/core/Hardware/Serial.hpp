#pragma once
// The serial port every device class talks through. SerialPort is our own thin layer over
// termios and poll: it carries no thread affinity (exchanges come from the user-interface
// thread and the sweep thread, serialised by Interface::lock) and accepts pseudo-terminals,
// which the simulated instruments use.
#include <QMutex>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

// Blocks the calling thread for the given number of seconds.
void sleep_seconds(double seconds);
// Seconds on a monotonic clock: the time base of the deadlines below.
double monotonic_seconds();

class SerialPort {
public:
    SerialPort() = default;
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port named by portName() in raw mode at the baud rate. Throws IoError.
    void open();
    void close();
    bool isOpen() const { return fd_.load() >= 0; }
    // The device behind an open port has gone (hang-up or error on the descriptor); true when
    // closed. Does not read, so it is safe beside an exchange on another thread.
    bool hungUp() const;
    int fileDescriptor() const { return fd_.load(); }

    const std::string& portName() const { return portName_; }
    void setPortName(std::string name) { portName_ = std::move(name); }
    int baudRate() const { return baudRate_; }
    void setBaudRate(int baud) { baudRate_ = baud; }
    // Read time-out in seconds: a read returns what has arrived when it passes.
    double timeout() const { return timeout_; }
    void setTimeout(double seconds) { timeout_ = seconds; }

    // Longest line readLine accepts: no reply of an instrument comes near it, while a device
    // streaming without line ends reaches it within milliseconds.
    static constexpr size_t MAX_LINE = 16384;

    // Up to n bytes; returns as soon as n have arrived, else what arrived within the time-out
    // (also while bytes keep trickling in).
    std::string read(size_t n);
    // Up to n bytes of what has arrived: waits for the first byte until the deadline (in
    // monotonic_seconds), not for more. Empty when the deadline passed in silence.
    std::string readAvailable(size_t n, double deadline);
    // Up to and including the next line feed, or what arrived within the time-out. Throws
    // IoError when MAX_LINE bytes arrive without a line feed (the bytes are discarded).
    std::string readLine();
    // readLine with a deadline of its own; also returns a line without line end as soon as it
    // begins with `unterminated` (a shell prompt, which no line end follows).
    std::string readLine(double deadline, std::string_view unterminated = {});
    void write(std::string_view data);
    // Discards received bytes not yet read / bytes written but not yet sent.
    void resetInputBuffer();
    void resetOutputBuffer();
    // No line editing, echo, signals or translation; 8-bit characters. open() already does
    // this; devices that depend on it call it again after reopening.
    void setRawMode();

private:
    // Reads what the port holds now into buffer_; waits for more until the deadline when
    // nothing is there. Returns false when the deadline passed without new bytes.
    bool fill(double deadline);
    std::string take(size_t n);
    [[noreturn]] void vanished(const char* what, int err);

    std::atomic<int> fd_{-1};
    std::string portName_;
    int baudRate_ = 115200;
    double timeout_ = 0.05;
    std::string buffer_; // received but not yet handed out, from bufferPos_
    size_t bufferPos_ = 0;
};

// A serial port with the fields the program keeps about it. Every complete exchange with
// the instrument holds `lock` (not recursive; never hold two).
class Interface : public SerialPort {
public:
    // type: "serial", "usb", "bt" or "network".
    Interface(std::string type, std::string comment);

    const std::string& type() const { return type_; }
    const std::string& comment() const { return comment_; }
    const std::optional<std::string>& port() const { return port_; }
    void setPort(std::string name);
    // "COM3 (NanoVNA)": the port list entry and the name in log lines.
    std::string toString() const;

    QMutex lock;

private:
    std::string type_;
    std::string comment_;
    std::optional<std::string> port_;
};

// Empties the port's pending input, at most 64 KiB, without waiting for the port to fall quiet.
// The caller holds the lock.
void drain_serial(SerialPort& port);
