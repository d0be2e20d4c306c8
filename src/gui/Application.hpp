#pragma once
// The Qt application: an exception thrown by any event handler is logged and the event
// loop goes on, since Qt cannot carry exceptions through its own frames.
#include <QApplication>

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
