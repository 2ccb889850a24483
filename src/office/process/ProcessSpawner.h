#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Starts office processes. Every start happens on one thread that lives as long as the
// program: the kernel's parent-death signal follows the thread that forked, so a child
// forked by a short-lived thread would be killed when that thread ends.
class ProcessSpawner
{
public:
    struct Request
    {
        QString program;
        QStringList arguments;
        QStringList environment; // NAME=value, the child's whole environment
        QString outputFile; // receives the child's standard output and error
    };

    // Starts the program in a process group of its own, with SIGKILL as its parent-death
    // signal. Returns its process id; throws StepError when it cannot be started.
    static pid_t spawn(const Request& request);
};
