// Records COUNT notices into the register at LOCATION, one transaction each, as a program
// saving notices one after another would: "record_notices LOCATION COUNT TAG". Exit 0 when
// every one was recorded.
#include "register/NoticeRegister.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    NoticeRegister reg(args[1]);
    const int count = args[2].toInt();
    for (int i = 0; i < count; ++i) {
        RegisterRecord r;
        const QDateTime now = QDateTime::currentDateTime();
        r.recordedUtc = NoticeRegister::utcStamp(now);
        r.localDate = now.date().toString(Qt::ISODate);
        r.values = QStringList { QStringLiteral("Worker %1").arg(args[3]), QStringLiteral("Ann Lee"),
            QStringLiteral("Sales"), QStringLiteral("Late %1").arg(i), QString(), QString(),
            QStringLiteral("Clerk"), QStringLiteral("1 May 2026"),
            QStringLiteral("%1-%2").arg(args[3]).arg(i) };
        r.origin = QStringLiteral("%1-%2-%3").arg(args[3]).arg(app.applicationPid()).arg(i);
        r.filePath = QStringLiteral("/nowhere/%1-%2.pdf").arg(args[3]).arg(i);
        r.fileFormat = QStringLiteral("pdf");
        if (!reg.add(r)) {
            std::fprintf(stderr, "record %d: %s\n", i, qPrintable(reg.error()));
            return 1;
        }
    }
    return 0;
}
