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
#include <stdexcept>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("SweepWorker");
    return log;
}

} // namespace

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
    SegmentReader reader(*vna, stopped);
    reader.onRead = [this, &current](int, int reads) {
        percentage = percentage + 100.0 / (current.segments * reads);
        emit workerSignals.updated();
    };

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
                const std::optional<Segment> segment =
                    reader.readAveraged(start, stop, averages, current.properties->averages().discard);
                percentage = (i + 1) * 100.0 / current.segments;
                updateData(segment.value_or(Segment{}), i);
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
