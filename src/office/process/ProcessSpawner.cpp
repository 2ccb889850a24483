/*
 * Starts a child process from one long-lived thread and reports either its pid or the errno that
 * stopped it. spawn passes the Request to SpawnThread::run, which queues a Job pointing at the
 * request and waits on the Job's promise until the thread's loop has forked. The request and the
 * job both live on the caller's stack for that whole wait. forkOne prepares every buffer before
 * fork, sets up the child, and learns through a close-on-exec pipe whether execve failed: a
 * successful exec closes the pipe unwritten, while a failed one writes errno into it.
 */
#include "office/process/ProcessSpawner.h"

#include "core/StepError.h"
#include "core/SystemError.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Either pid -1 with the errno of the failed step, or the child's pid with error 0.
struct Outcome
{
    pid_t pid = -1;
    int error = 0;
};

struct Job
{
    // Borrowed: the caller blocks in run until done is set, so the request outlives every use made
    // of it here.
    const ProcessSpawner::Request* request;
    std::promise<Outcome> done;
};

std::vector<QByteArray> encodeAll(const QStringList& list)
{
    std::vector<QByteArray> out;
    out.reserve(list.size());
    for (const auto& s : list)
        out.push_back(s.toLocal8Bit());
    return out;
}

// The pointers point into `store`, which must stay alive and unchanged until execve. The final
// null ends the array, as execve requires.
std::vector<char*> pointers(std::vector<QByteArray>& store)
{
    std::vector<char*> out;
    out.reserve(store.size() + 1);
    for (auto& s : store)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Closes every descriptor from `first` upward except `keep`: e.g. first 3 and keep 7 closes 3–6
// and then 8 onward. The fallback loop stops at 4096.
void closeFrom(int first, int keep)
{
    // close_range is one call; the loop covers kernels without it.
    if (keep > first) {
        if (::close_range(first, keep - 1, 0) != 0)
            for (int fd = first; fd < keep; ++fd)
                ::close(fd);
    }
    // ~0U is the largest unsigned value, so the range runs to the last possible descriptor.
    if (::close_range(keep + 1, ~0U, 0) != 0)
        for (int fd = keep + 1; fd < 4096; ++fd)
            ::close(fd);
}

Outcome forkOne(const ProcessSpawner::Request& r)
{
    // Everything the child touches is prepared here: after fork only async-signal-safe calls.
    QByteArray program = QFile::encodeName(r.program);
    // argv[0] is the program path itself.
    std::vector<QByteArray> argStore = encodeAll(QStringList { r.program } + r.arguments);
    std::vector<QByteArray> envStore = encodeAll(r.environment);
    std::vector<char*> argv = pointers(argStore);
    std::vector<char*> envp = pointers(envStore);
    QByteArray output
        = QFile::encodeName(r.outputFile.isEmpty() ? QStringLiteral("/dev/null") : r.outputFile);

    int report[2];
    // O_CLOEXEC means a successful execve closes the write end. The parent then reads end-of-file,
    // which is how it knows the start worked.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return { -1, errno };

    // Taken before fork so the child can tell, once the death signal is armed, whether it still
    // has this parent.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return { -1, e };
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the child has already been reparented and
        // would never get the signal.
        if (::getppid() != parent)
            ::_exit(127); // the program ended before the signal was armed
        // A child inherits the signal mask, and ignored signals stay ignored across exec. Both are
        // reset so that the program starts with the defaults.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::sigaction(SIGCHLD, &dfl, nullptr);
        // Standard input reads nothing, and output and error go to the output file, truncated and
        // created with mode 0600. If an open fails, that descriptor keeps what was inherited.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // The report write end is kept open here; O_CLOEXEC closes it at exec.
        closeFrom(3, report[1]);
        ::execve(program.constData(), argv.data(), envp.data());
        const int e = errno;
        // Reached only when execve failed: the errno goes to the parent, and _exit skips this
        // process's exit handlers and stdio buffers.
        [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t n;
    // Blocks until the child writes its errno or the write end closes. An end-of-file with no
    // bytes counts as a start.
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof childError) {
        ::waitpid(pid, nullptr, 0);
        return { -1, childError };
    }
    return { pid, 0 };
}

class SpawnThread
{
public:
    static SpawnThread& instance()
    {
        // Never destroyed: the thread must outlive every child it started.
        static SpawnThread* s = new SpawnThread;
        return *s;
    }

    Outcome run(const ProcessSpawner::Request& r)
    {
        Job job { &r, {} };
        auto result = job.done.get_future();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(&job);
        }
        m_wake.notify_one();
        // Blocks until the spawning thread sets the outcome, which keeps `job` and `r` alive while
        // they are used.
        return result.get();
    }

private:
    SpawnThread()
    {
        // Detached: nothing joins it, and it loops for the life of the program.
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The predicate covers spurious wakeups and a notify sent before this wait began.
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            // One job at a time: starts are serialised, and a queued caller waits until every
            // earlier fork has reported.
            job->done.set_value(forkOne(*job->request));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_jobs;
};

} // namespace

pid_t ProcessSpawner::spawn(const Request& request)
{
    const Outcome o = SpawnThread::instance().run(request);
    if (o.pid < 0)
        throw StepError(QStringLiteral("The office could not be started (%1): %2")
                            .arg(request.program, SystemErrorText(o.error)));
    return o.pid;
}
