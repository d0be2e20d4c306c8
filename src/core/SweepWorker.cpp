#include "core/SweepWorker.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/Serial.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numeric>
#include <stdexcept>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("SweepWorker");
    return log;
}

// Splits "re im" at its single blank; ValueError when the line is not two texts.
std::pair<std::string_view, std::string_view> splitPair(std::string_view line) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.find(' ', blank + 1) != std::string_view::npos) {
        throw ValueError("Expected two values separated by a blank, got: " + std::string(line));
    }
    return {line.substr(0, blank), line.substr(blank + 1)};
}

constexpr double PLAUSIBLE_LIMIT = 9.5;

std::vector<Complex> meanOf(const SegmentReads& reads) {
    std::vector<Complex> mean(reads.front().size());
    for (size_t k = 0; k < mean.size(); ++k) {
        double re = 0;
        double im = 0;
        for (const auto& read : reads) {
            re += read[k].real();
            im += read[k].imag();
        }
        mean[k] = {re / static_cast<double>(reads.size()), im / static_cast<double>(reads.size())};
    }
    return mean;
}

} // namespace

DataLine parse_data_line(std::string_view line, bool validate) {
    const auto [reText, imText] = splitPair(line);
    const auto re = parse_double(reText);
    const auto im = parse_double(imText);
    if (!re || !im) {
        return {DataLine::Status::NotANumber, {}};
    }
    // Written so that NaN, which compares false with everything, counts as implausible.
    if (validate && !(std::abs(*re) <= PLAUSIBLE_LIMIT && std::abs(*im) <= PLAUSIBLE_LIMIT)) {
        return {DataLine::Status::Implausible, {*re, *im}};
    }
    return {DataLine::Status::Ok, {*re, *im}};
}

SegmentReads truncate(const SegmentReads& values, int count) {
    const int keep = static_cast<int>(values.size()) - count;
    logger()->debug("Truncating from {} values to {}", values.size(), keep);
    if (count < 1 || keep < 1) {
        logger()->info("Not doing illegal truncate");
        return values;
    }
    const size_t points = values.front().size();
    SegmentReads kept(static_cast<size_t>(keep), std::vector<Complex>(points));
    std::vector<size_t> order(values.size());
    std::vector<double> distance(values.size());
    for (size_t k = 0; k < points; ++k) {
        Complex mean{0, 0};
        for (const auto& read : values) {
            mean += read[k];
        }
        mean /= static_cast<double>(values.size());
        for (size_t r = 0; r < values.size(); ++r) {
            distance[r] = std::abs(mean - values[r][k]);
        }
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return distance[a] < distance[b]; });
        for (size_t r = 0; r < kept.size(); ++r) {
            kept[r][k] = values[order[r]][k];
        }
    }
    return kept;
}

SweepWorker::SweepWorker(SweepHost& host)
    : host_(host) {
    setAutoDelete(false);
    logger()->info("Initializing SweepWorker");
    init_data();
}

std::string SweepWorker::errorMessage() const {
    QMutexLocker lock(&messageLock_);
    return errorMessage_;
}

Datapoints SweepWorker::measuredOf(const Datapoints& list) const {
    Datapoints out;
    out.reserve(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        if (measured_[k]) {
            out.push_back(list[k]);
        }
    }
    return out;
}

Datapoints SweepWorker::data11() const {
    QMutexLocker lock(&listsLock_);
    return measuredOf(data11_);
}
Datapoints SweepWorker::data21() const {
    QMutexLocker lock(&listsLock_);
    return measuredOf(data21_);
}
Datapoints SweepWorker::rawData11() const {
    QMutexLocker lock(&listsLock_);
    return measuredOf(rawData11_);
}
Datapoints SweepWorker::rawData21() const {
    QMutexLocker lock(&listsLock_);
    return measuredOf(rawData21_);
}

std::pair<Datapoints, Datapoints> SweepWorker::recorrect() {
    QMutexLocker lock(&listsLock_);
    auto corrected = applyCalibration(measuredOf(rawData11_), measuredOf(rawData21_));
    size_t k = 0;
    for (size_t i = 0; i < measured_.size(); ++i) {
        if (measured_[i]) {
            data11_[i] = corrected.first[k];
            data21_[i] = corrected.second[k];
            ++k;
        }
    }
    return corrected;
}

Sweep SweepWorker::sweep() const {
    QMutexLocker lock(&listsLock_);
    return sweep_;
}

void SweepWorker::init_data() {
    QMutexLocker lock(&listsLock_);
    const std::vector<int64_t> freqs = sweep_.get_frequencies();
    data11_.clear();
    for (int64_t f : freqs) {
        data11_.push_back({f, 0.0, 0.0});
    }
    data21_ = data11_;
    rawData11_ = data11_;
    rawData21_ = data11_;
    measured_.assign(data11_.size(), false);
    logger()->debug("Init data length: {}", data11_.size());
}

void SweepWorker::run() {
    try {
        runSweep();
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, e.what());
        gui_error(std::string("ERROR during sweep\n\nStopped\n\n") + e.what());
    } catch (...) {
        logger()->error("Unknown error during sweep");
        gui_error("ERROR during sweep\n\nStopped\n\nUnknown error");
    }
}

void SweepWorker::runSweep() {
    logger()->info("Initializing SweepWorker");
    running = true;
    percentage = 0.0;
    const std::shared_ptr<VNA> vna = host_.vna();
    if (!vna || !vna->connected()) {
        logger()->debug("Attempted to run without being connected to the NanoVNA");
        running = false;
        return;
    }

    const Sweep current = host_.sweep().lockedCopy();
    int averages = 1;
    if (current.properties->mode() == SweepMode::AVERAGE) {
        averages = current.properties->averages().count;
        logger()->info("{} averages", averages);
    }
    bool changed = false;
    {
        QMutexLocker lock(&listsLock_);
        if (!(current == sweep_)) {
            sweep_ = current;
            changed = true;
        }
    }
    if (changed) {
        init_data();
    }
    segments_ = current.segments;

    bool finished = false;
    while (!finished) {
        for (int i = 0; i < current.segments; ++i) {
            logger()->debug("Sweep segment no {}", i);
            if (stopped) {
                logger()->debug("Stopping sweeping as signalled");
                finished = true;
                break;
            }
            const auto [start, stop] = current.get_index_range(i);
            try {
                const Segment segment = readAveragedSegment(start, stop, averages);
                percentage = (i + 1) * 100.0 / current.segments;
                updateData(segment, i);
            } catch (const ValueError& e) {
                gui_error(e.what()); // the pass ends; the range reset and finished follow
            } catch (const IncompleteReply& e) {
                throw IoError(fmt::format("Segment {} of {} ({} to {} Hz) could not be read whole. {}", i + 1,
                                          current.segments, start, stop, e.what()));
            }
        }
        if (!stopped) {
            host_.sweepComplete();
        }
        if (current.properties->mode() != SweepMode::CONTINOUS) {
            finished = true;
        }
    }

    if (current.segments > 1) {
        const int64_t start = current.start;
        const int64_t end = current.end;
        logger()->debug("Resetting NanoVNA sweep to full range: {} to {}", start, end);
        vna->resetSweep(start, end);
    }
    percentage = 100.0;
    logger()->debug("Sending \"finished\" signal");
    emit workerSignals.finished();
    running = false;
}

SweepWorker::Segment SweepWorker::readAveragedSegment(int64_t start, int64_t stop, int averages) {
    logger()->info("Reading from {} to {}. Averaging {} values", start, stop, averages);
    SegmentReads reads11;
    SegmentReads reads21;
    std::vector<int64_t> freqs;
    for (int i = 1; i <= averages; ++i) {
        if (stopped) {
            logger()->debug("Stopping averaging as signalled.");
            if (averages == 1) {
                break;
            }
            logger()->warn("Stop during average. Discarding sweep result.");
            return {};
        }
        logger()->debug("Reading average no {} / {}", i, averages);
        Segment read = readWholeSegment(start, stop);
        // Point by point averaging needs every read on the same frequencies.
        if (!freqs.empty() && read.frequencies != freqs) {
            throw IncompleteReply(fmt::format("The device changed its frequencies between averaged reads "
                                              "({} and {} points)",
                                              freqs.size(), read.frequencies.size()));
        }
        freqs = std::move(read.frequencies);
        reads11.push_back(std::move(read.values11));
        reads21.push_back(std::move(read.values21));
        percentage = percentage + 100.0 / (segments_ * averages);
        emit workerSignals.updated();
    }
    if (reads11.empty()) {
        // A stop that arrives between the segment check and the first read is a user's
        // stop, not a failed read: nothing to store, no error.
        if (stopped) {
            return {};
        }
        throw IoError("Invalid data during swwep");
    }

    const int discard = host_.sweep().properties->averages().discard;
    if (discard > 0 && averages > 1) {
        logger()->debug("Truncating {} values by {}", reads11.size(), discard);
        reads11 = truncate(reads11, discard);
        reads21 = truncate(reads21, discard);
    }
    logger()->debug("Averaging {} values", reads11.size());
    return {std::move(freqs), meanOf(reads11), meanOf(reads21)};
}

SweepWorker::Segment SweepWorker::readWholeSegment(int64_t start, int64_t stop) {
    for (int attempt = 1;; ++attempt) {
        Segment read = readSegment(start, stop);
        const size_t n = read.frequencies.size();
        if (n > 0 && read.values11.size() == n && read.values21.size() == n) {
            return read;
        }
        const std::string what =
            fmt::format("The device sent {} frequencies, {} S11 values and {} S21 values", n,
                        read.values11.size(), read.values21.size());
        logger()->info("No valid data during this run");
        if (attempt >= SEGMENT_TRIES) {
            throw IncompleteReply(fmt::format("{} (read {} times).", what, attempt));
        }
        logger()->warn("{}; reading the segment again", what);
    }
}

SweepWorker::Segment SweepWorker::readSegment(int64_t start, int64_t stop) {
    const std::shared_ptr<VNA> vna = host_.vna();
    logger()->debug("Setting sweep range to {} to {}", start, stop);
    vna->setSweep(start, stop);
    std::vector<int64_t> freqs = vna->readFrequencies();
    logger()->debug("Read {} frequencies", freqs.size());
    std::vector<Complex> values11 = readData("data 0");
    std::vector<Complex> values21 = readData("data 1");
    return {std::move(freqs), std::move(values11), std::move(values21)};
}

std::vector<Complex> SweepWorker::readData(const std::string& which) {
    const std::shared_ptr<VNA> vna = host_.vna();
    int retries = 0;
    while (true) {
        logger()->debug("Reading {}", which);
        const std::vector<std::string> lines = vna->readValues(which);
        logger()->debug("Read {} values", lines.size());
        std::vector<Complex> values;
        values.reserve(lines.size());
        bool rejected = false;
        const bool validate = vna->validateInput;
        for (const std::string& line : lines) {
            const DataLine parsed = parse_data_line(line, validate);
            if (parsed.status == DataLine::Status::NotANumber) {
                logger()->error("An exception occurred reading {}: {}", which,
                                "ValueError: could not convert string to float: " + line);
                rejected = true;
                continue;
            }
            if (parsed.status == DataLine::Status::Implausible) {
                logger()->warn("Got a non plausible data value: ({})", line);
                rejected = true;
                break;
            }
            values.push_back(parsed.value);
        }
        if (!rejected) {
            return values;
        }
        logger()->debug("Re-reading {}", which);
        sleep_seconds(REREAD_WAIT);
        ++retries;
        if (retries == 5) {
            logger()->error("Tried and failed to read {} {} times.", which, retries);
            logger()->debug("trying to reconnect");
            vna->reconnect();
        }
        if (retries >= 10) {
            logger()->critical("Tried and failed to read {} {} times. Giving up.", which, retries);
            throw IoError("Failed reading " + which + " " + std::to_string(retries) +
                          " times.\nData outside expected valid ranges, or in an unexpected format.\n\n"
                          "You can disable data validation on thedevice settings screen.");
        }
    }
}

std::pair<Datapoints, Datapoints> SweepWorker::applyCalibration(const Datapoints& raw11,
                                                                const Datapoints& raw21) const {
    Datapoints out11 = raw11;
    Datapoints out21 = raw21;
    const double delay = offsetDelay;
    if (delay != 0.0) {
        for (Datapoint& p : out11) {
            p = correct_delay(p, delay, true);
        }
        for (Datapoint& p : out21) {
            p = correct_delay(p, delay);
        }
    }
    const std::shared_ptr<Calibration> calibration = host_.calibration();
    if (!calibration) {
        return {out11, out21};
    }
    // One published state for the whole block, so a new calibration never applies to half of it.
    const std::shared_ptr<const CalibrationState> state = calibration->state();
    if (!state) {
        return {out11, out21};
    }
    if (calibration->isValid1Port()) {
        state->correct11(out11);
    }
    if (calibration->isValid2Port()) {
        state->correct21(out21);
    }
    return {out11, out21};
}

void SweepWorker::updateData(const Segment& segment, int index) {
    logger()->debug("Calculating data and inserting in existing data at index {}", index);
    Datapoints raw11;
    Datapoints raw21;
    raw11.reserve(segment.values11.size());
    raw21.reserve(segment.values21.size());
    const size_t n = std::min({segment.frequencies.size(), segment.values11.size(), segment.values21.size()});
    for (size_t k = 0; k < n; ++k) {
        raw11.push_back({segment.frequencies[k], segment.values11[k].real(), segment.values11[k].imag()});
        raw21.push_back({segment.frequencies[k], segment.values21[k].real(), segment.values21[k].imag()});
    }
    const auto [corrected11, corrected21] = applyCalibration(raw11, raw21);
    {
        QMutexLocker lock(&listsLock_);
        const size_t offset = static_cast<size_t>(sweep_.points) * static_cast<size_t>(index);
        logger()->debug("update Freqs: {}, Offset: {}", n, offset);
        // A segment's points must stay within its own part of the lists.
        const size_t room = std::min<size_t>(static_cast<size_t>(sweep_.points),
                                             data11_.size() - std::min(offset, data11_.size()));
        for (size_t k = 0; k < n && k < room; ++k) {
            data11_[offset + k] = corrected11[k];
            data21_[offset + k] = corrected21[k];
            rawData11_[offset + k] = raw11[k];
            rawData21_[offset + k] = raw21[k];
            measured_[offset + k] = true;
        }
        if (n > room) {
            logger()->warn("Device sent {} points for a segment of {}; the surplus is dropped", n,
                           sweep_.points);
        }
    }
    sendToHost();
    logger()->debug("Sending \"updated\" signal");
    emit workerSignals.updated();
}

void SweepWorker::sendToHost() {
    DataSnapshot s11;
    DataSnapshot s21;
    {
        QMutexLocker lock(&listsLock_);
        s11 = std::make_shared<const Datapoints>(measuredOf(data11_));
        s21 = std::make_shared<const Datapoints>(measuredOf(data21_));
    }
    logger()->debug("Saving data to application ({} and {} points)", s11->size(), s21->size());
    host_.saveData(std::move(s11), std::move(s21));
}

void SweepWorker::gui_error(const std::string& message) {
    host_.sweepIncomplete();
    {
        QMutexLocker lock(&messageLock_);
        errorMessage_ = message;
    }
    stopped = true;
    running = false;
    emit workerSignals.sweepError();
}
