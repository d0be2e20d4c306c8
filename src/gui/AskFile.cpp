#include "gui/AskFile.hpp"

#include "gui/Tovalis.hpp"

#include <QFileDialog>
#include <QRegularExpression>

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
    // A name typed without suffix gets the one of the chosen form ("CSV Files (*.csv)" gives csv).
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix](const QString& chosen) {
                         static const QRegularExpression pattern(QStringLiteral(R"(\(\*\.(\w+)\))"));
                         const QRegularExpressionMatch match = pattern.match(chosen);
                         dialog.setDefaultSuffix(match.hasMatch() ? match.captured(1) : suffix);
                     });
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList names = dialog.selectedFiles();
    return names.isEmpty() ? QString() : names.first();
}
