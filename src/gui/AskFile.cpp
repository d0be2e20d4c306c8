#include "gui/AskFile.hpp"

#include "gui/Tovalis.hpp"

#include <QFileDialog>

QString askOpenFile(Tovalis& app, const QString& filter) {
    if (app.fileDialogs.open) {
        return app.fileDialogs.open(&app, filter);
    }
    return QFileDialog::getOpenFileName(&app, QString(), QString(), filter);
}

QString askSaveFile(Tovalis& app, const QString& filter, const QString& suffix) {
    if (app.fileDialogs.save) {
        return app.fileDialogs.save(&app, filter, suffix);
    }
    QFileDialog dialog(&app);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList names = dialog.selectedFiles();
    return names.isEmpty() ? QString() : names.first();
}
