/*
 * Registers a private spdlog sink when constructed and removes it when destroyed, so capture lasts
 * as long as the object. Messages reaching the sink are appended to one list under the sink's
 * mutex, and the counting methods search a copied snapshot of it, so a test may ask while other
 * threads still log.
 */
#pragma once
// Records what the program logs while it is in scope, for tests that check log messages.
#include "core/Logging.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

class CapturedLog {
public:
    struct Record {
        std::string logger;
        spdlog::level::level_enum level;
        std::string message;
    };

    CapturedLog()
        : sink_(std::make_shared<Sink>()) {
        Logging::addSink(sink_);
    }
    ~CapturedLog() { Logging::removeSink(sink_); }
    // A copy would share the sink, and the first destructor to run would end capture for both.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<Record> records() const {
        // base_sink holds this same mutex while it calls sink_it_, so the copy never meets a
        // vector that is growing.
        std::lock_guard lock(sink_->mutex());
        return sink_->records;
    }
    // Records at level whose message equals text.
    size_t count(spdlog::level::level_enum level, const std::string& text) const {
        const auto r = records();
        return static_cast<size_t>(std::count_if(
            r.begin(), r.end(), [&](const Record& x) { return x.level == level && x.message == text; }));
    }
    // Records at level whose message starts with prefix.
    size_t countPrefix(spdlog::level::level_enum level, const std::string& prefix) const {
        const auto r = records();
        return static_cast<size_t>(std::count_if(r.begin(), r.end(), [&](const Record& x) {
            // Searching backwards from position 0 can match only at the start.
            return x.level == level && x.message.rfind(prefix, 0) == 0;
        }));
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<Record> records;
        std::mutex& mutex() { return mutex_; }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            // The message's views last only for this call, so the text is copied.
            records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                               std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};
