#pragma once
// Small helpers of the user-interface thread shared by the main window and its tool windows.
#include <QApplication>
#include <QString>
#include <string>

// Shows a wait cursor while a blocking step (connecting, a device exchange) runs on the
// user-interface thread.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Widget text from the core's UTF-8 strings.
inline QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
