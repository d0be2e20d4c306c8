#include "gui/Tovalis.hpp"

#include "core/About.hpp"

#include <QIcon>

Tovalis::Tovalis(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(baseTitle() + " ()");
    setWindowIcon(QIcon(":/icon_48x48.png"));
    resize(1200, 800);
}

QString Tovalis::baseTitle() {
    return "Tovalis " + QString::fromUtf8(About::VERSION.data(), static_cast<qsizetype>(About::VERSION.size()));
}
