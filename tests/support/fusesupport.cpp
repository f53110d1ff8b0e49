// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fusesupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QString FuseProblem()
{
    // Opens /dev/fuse read-write only to prove it can be opened, then closes it at once; errno is
    // read before close so the message names the open failure.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount")).isEmpty())
        return QStringLiteral("fusermount is not installed");
#ifdef KESTREL_OUT_DIR
    // Compiled in only when the build defines KESTREL_OUT_DIR; without it the service binary is
    // not checked.
    if (!QFile::exists(QStringLiteral(KESTREL_OUT_DIR "/kestrel-wimserv")))
        return QStringLiteral("the mount service kestrel-wimserv is not built");
#endif
    return QString();
}

bool IsMountPoint(const QString& folder)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Field five of each mountinfo line (index 4) is the mount point. Both sides are cleaned
    // paths, so "/tmp/m/" matches a "/tmp/m" entry.
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(folder));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == clean)
            return true;
    }
    return false;
}

bool KillMountService(const QString& folder)
{
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(folder));
    // Every numeric entry under /proc is a process id; other names such as "self" or "sys" fail
    // toInt and are skipped.
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : processes) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(name.toInt(&number));
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(name));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // cmdline holds NUL-separated arguments. The first is the program path, and the folder
        // must appear as one whole argument, not as part of one.
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.isEmpty() || !args.first().endsWith("kestrel-wimserv") || !args.contains(wanted))
            continue;
        if (::kill(pid, SIGKILL) != 0)
            return false;
        // Waits at most 500 × 10 ms = 5 s for the /proc entry to vanish, and returns true even if
        // it is still there after that.
        for (int i = 0; i < 500 && QFile::exists(QStringLiteral("/proc/%1").arg(name)); ++i)
            QThread::msleep(10);
        return true;
    }
    return false;
}
