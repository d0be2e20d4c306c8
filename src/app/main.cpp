#include "core/About.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"
#include "core/TDRPlan.hpp"
#include "gui/Application.hpp"
#include "gui/CommandLine.hpp"
#include "gui/Tovalis.hpp"

#include <QStandardPaths>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLineResult cl = parseCommandLine(arguments);
    if (!cl.options) {
        std::fputs(cl.out.toLocal8Bit().constData(), stdout);
        std::fputs(cl.err.toLocal8Bit().constData(), stderr);
        return cl.exitCode;
    }
    const CommandLineOptions& options = *cl.options;

    std::cout << About::INFO << "\n\n" << std::flush;

    try {
        Logging::setup(options.debug ? Logging::Level::Debug : Logging::Level::Warning,
                       options.debugFile.toLocal8Bit().toStdString());
    } catch (const IoError& e) {
        std::cerr << "tovalis: error: " << e.what() << "\n";
        return 1;
    }
    auto log = Logging::get();
    log->info("Startup...");

    // High-DPI scaling is always on in Qt 6; nothing to enable before the application exists.
    Application app(argc, argv);
    // The measured transform plan runs the TDR about twice as fast; FFTW's wisdom for it is
    // kept between runs, so only the first run spends seconds (in the background) finding it.
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        !cache.isEmpty()) {
        TDRPlan::measureInBackground((cache + "/fftw-wisdom").toStdString());
    }
    TovalisOptions windowOptions;
    windowOptions.demo = options.demo;
    Tovalis window(windowOptions);
    // Tool windows and pop-outs may still be open; closing the main window ends the program.
    QObject::connect(&window, &Tovalis::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    try {
        Application::exec();
    } catch (const std::exception& e) {
        Logging::logException(*log, e);
    }
    return 0;
}
