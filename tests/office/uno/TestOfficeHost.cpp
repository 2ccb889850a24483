// Plays a program that holds office processes: one waiting and one application in use.
// Prints "offices: <pid> <pid> ..." once they run, then waits to be killed.

#include "office/OfficeBackend.h"
#include "office/WordSurface.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    OfficeBackend::RegisterOfficeBackend();
    OfficeBackend::setStandbyCount(2);
    OfficeBackend::StartStandbys();
    if (!OfficeBackend::waitForStandbys(OfficeBackend::standbyCount(), std::chrono::seconds(60)))
        return 2;
    Word::Application word = Word::CreateObject(QStringLiteral("Word.Application"));
    // The application holds one of them; the other still waits.
    OfficeBackend::waitForStandbys(OfficeBackend::standbyCount() - 1, std::chrono::seconds(60));
    std::printf("offices:");
    for (qint64 pid : OfficeBackend::runningProcessIds())
        std::printf(" %lld", pid);
    std::printf("\n");
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the test kills it
}
