// Helpers for dialog scripts: find controls as a person or a screen reader would, by their names.
#pragma once
#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

template <class T>
T *findNamed(QWidget &root, const QString &accessibleName)
{
    for (T *w : root.findChildren<T *>())
        if (w->accessibleName() == accessibleName)
            return w;
    ADD_FAILURE() << "no control named " << accessibleName.toStdString();
    return nullptr;
}

// Presses the named button and gives the result the dialog would have returned.
inline int press(QDialog &dialog, const QString &buttonName)
{
    QAbstractButton *button = findNamed<QAbstractButton>(dialog, buttonName);
    if (!button)
        return -1;
    button->click();
    return dialog.result();
}
