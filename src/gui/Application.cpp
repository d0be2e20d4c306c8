#include "gui/Application.hpp"

#include "core/Logging.hpp"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {
    setApplicationName("Tovalis");
    setOrganizationName("Tovalis");
    setApplicationVersion("0.3.7");
    // Desktops match the windows to the installed menu entry and its icon by this name.
    setDesktopFileName(QStringLiteral("org.tovalis.Tovalis"));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Logging::logException(*Logging::get(), e, "Unhandled exception in the event loop");
    } catch (...) {
        Logging::get()->error("Unhandled exception of unknown type in the event loop");
    }
    return false;
}
