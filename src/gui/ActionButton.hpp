#pragma once
// A button that stands for one of the window's actions: pressing it triggers the action,
// and it is enabled exactly when the action is, so the menu and the button never disagree.
#include <QAbstractButton>
#include <QAction>

inline void bindToAction(QAbstractButton* button, QAction* action) {
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    button->setEnabled(action->isEnabled());
}
