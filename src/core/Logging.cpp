/*
 * Hands out named loggers that all write through one shared distributing sink. get() creates a
 * logger on first use and keeps it, while setup(), addSink() and removeSink() change only what
 * hangs on the shared sink, so loggers given out earlier follow the change. Loggers pass records
 * from DEBUG up, and each attached sink then filters by its own level.
 */
#include "Logging.hpp"

#include "Errors.hpp"

#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace Logging {
namespace {

// spdlog's own level names are lower case and say "warning"/"critical" differently per build;
// the record layout wants DEBUG, INFO, WARNING, ERROR, CRITICAL.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    // Trace records share the name DEBUG; a level outside the listed ones reads NOTSET.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::trace:
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::warn: name = "WARNING"; break;
        case spdlog::level::err: name = "ERROR"; break;
        case spdlog::level::critical: name = "CRITICAL"; break;
        default: name = "NOTSET"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones a pattern formatter together with its custom flags, so each flag must be able
    // to copy itself.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> makeFormatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be known before set_pattern, which compiles the pattern and looks up %* there.
    f->add_flag<UpperLevelFlag>('*');
    f->set_pattern("%Y-%m-%d %H:%M:%S,%e - %n - %* - %v");
    return f;
}

// The mutex guards the map of loggers; the sink is the _mt kind and locks for itself.
struct Tree {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

// Built on first use, so a logger asked for during static initialisation finds it ready.
Tree& tree() {
    static Tree t;
    return t;
}

spdlog::level::level_enum toSpd(Level level) {
    switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warning: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Critical: return spdlog::level::critical;
    }
    return spdlog::level::debug;
}

} // namespace

std::shared_ptr<spdlog::logger> get(const std::string& component) {
    const std::string name = component.empty() ? std::string("Tovalis") : "Tovalis." + component;
    Tree& t = tree();
    std::lock_guard lock(t.mutex);
    auto& slot = t.loggers[name];
    if (!slot) {
        slot = std::make_shared<spdlog::logger>(name, t.sinks);
        // A new spdlog logger starts at INFO and would drop DEBUG records before any sink saw
        // them. Flushing from DEBUG up writes each record out at once.
        slot->set_level(spdlog::level::debug);
        slot->flush_on(spdlog::level::debug);
    }
    return slot;
}

void addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    // The layout is set before the sink is attached, so no record reaches it in another one; a
    // formatter the sink had is replaced.
    sink->set_formatter(makeFormatter());
    tree().sinks->add_sink(std::move(sink));
}

void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { tree().sinks->remove_sink(sink); }

// The file is opened before anything is attached, so a failure leaves the sinks as they were. Each
// call adds its own console sink: a second call would print every record twice.
void setup(Level consoleLevel, const std::string& filePath) {
    std::shared_ptr<spdlog::sinks::sink> file;
    if (!filePath.empty()) {
        // spdlog would create missing folders; a path that cannot be opened as it stands is an error.
        std::FILE* probe = std::fopen(filePath.c_str(), "a");
        if (!probe) {
            throw IoError("cannot open debug file " + filePath + ": " + std::strerror(errno));
        }
        std::fclose(probe);
        try {
            // False keeps what the file already holds; new records are appended.
            file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(filePath, false);
        } catch (const spdlog::spdlog_ex& e) {
            throw IoError("cannot open debug file " + filePath + ": " + e.what());
        }
        file->set_level(spdlog::level::debug);
    }
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(toSpd(consoleLevel));
    addSink(console);
    if (file) {
        addSink(file);
    }
}

void logException(spdlog::logger& log, const std::exception& e, const std::string& context) {
    // The name from typeid depends on the compiler and may be mangled, so the two own error types,
    // and classes derived from them, get plain names. An IoError "File too large" with context
    // "sweep" logs "sweep", then "IoError: File too large" on the next line.
    const char* type = typeid(e).name();
    if (dynamic_cast<const IoError*>(&e)) {
        type = "IoError";
    } else if (dynamic_cast<const ValueError*>(&e)) {
        type = "ValueError";
    }
    if (context.empty()) {
        log.error("{}: {}", type, e.what());
    } else {
        log.error("{}\n{}: {}", context, type, e.what());
    }
}

} // namespace Logging
