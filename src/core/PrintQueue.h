#pragma once

#include <QString>
#include <QStringList>

// The printing system (CUPS) as the program uses it: its queues, whether one can print
// now, and a PDF handed to one. The server is the one the user's CUPS settings name
// (CUPS_SERVER, client.conf), the default queue the one lpoptions, PRINTER or the server
// say.
class PrintQueue
{
public:
    // How a job is printed; an empty or default value leaves the queue's own setting.
    struct Options
    {
        int copies = 1;
        bool collate = true;
        QString pageRanges; // "1-2,4"; empty: every page
        QString sides; // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
    };

    explicit PrintQueue(QString name)
        : m_name(std::move(name))
    {
    }
    const QString& name() const { return m_name; }

    // The queues the printing system has, by name; none when it cannot be reached.
    static QStringList names();
    // The default queue's name; empty when there is none.
    static QString defaultName();

    // Why the queue cannot print now, in the user's words ("the printer "office" is
    // stopped: Out of paper"); empty when it can. Asked of the printing system each time:
    // a stopped queue still takes jobs and keeps them, so a job sent is no sign.
    QString problem() const;

    // Hands the PDF `pdf` to the queue as one job titled `title`. Returns why the printing
    // system refused it, or nothing; `job` gets its number.
    QString submit(
        const QString& pdf, const QString& title, const Options& options, int* job = nullptr) const;

    // The options as the printing system takes them, by name.
    static QList<QPair<QString, QString>> optionValues(const Options& options);

private:
    QString m_name;
};
