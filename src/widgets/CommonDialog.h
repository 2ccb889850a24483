#pragma once

#include <QString>

class QWidget;

// The save dialog as the windows drive it: set a file name, a title and a
// filter, show it, read the chosen path (empty when the user cancelled).
class CommonDialog
{
public:
    explicit CommonDialog(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }

    QString FileName;
    QString DialogTitle;
    // Pairs of description and pattern separated by '|': "Word Files (*.doc)|*.doc".
    QString Filter;

    // Shows the modal save dialog. It adds no extension and asks nothing about an
    // existing file; the path comes back exactly as chosen.
    void ShowSave();

    // `Filter` in the form Qt's file dialog takes: "Word Files (*.doc)".
    static QString qtFilter(const QString& filter);

    // Test seam: the next ShowSave returns `fileName` without showing anything
    // (an empty name stands for Cancel). Answers queue up in order.
    static void setNextFileName(const QString& fileName);
    static void clearNextFileNames();

private:
    QWidget* m_owner;
};
