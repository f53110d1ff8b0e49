// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mountdirectory.h"
#include "app/runcommand.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes an executable shell script that records its working folder and
// arguments into `record`.
QString writeRecorder(const QString& path, const QString& record)
{
    // Creates every missing parent first, so a path with a nested folder such as "my tools/run
    // me.sh" can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script prints its working folder, then each argument wrapped in brackets on its own
    // line. The record therefore shows where the program ran and where each argument begins and
    // ends: a quoted "two words" comes out as the single line "[two words]".
    f.write(QStringLiteral("#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > '%1'\n").arg(record).toUtf8());
    f.close();
    // Execute permission lets the script be started directly as a program, not passed to a shell.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString readAll(const QString& path)
{
    QFile f(path);
    // A missing record reads as an empty string, so a program that never ran fails the comparison
    // instead of aborting the test.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class RunCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder and makes it the process's current folder, because
        // relative program paths are looked up from there.
        m_dir = MakeTestDir(QStringLiteral("runcommand"));
        m_oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir));
    }
    // Restores the current folder so later tests in the same process are not affected by this one.
    void TearDown() override { QDir::setCurrent(m_oldCwd); }
    QString m_dir;
    QString m_oldCwd;
};

TEST_F(RunCommandTest, QuotedProgramWithParameters)
{
    const QString record = m_dir + QStringLiteral("/record.txt");
    const QString program = writeRecorder(m_dir + QStringLiteral("/my tools/run me.sh"), record);
    // The padding, the doubled blanks and the quoted path with spaces all exercise the splitting.
    // The record is read right after this call, so the test relies on it finishing the program
    // before returning when the last argument is true.
    ASSERT_TRUE(RunCommandInDirectory(QStringLiteral("  \"%1\"  -a \"two words\"  ").arg(program), m_dir, true));
    // The program runs in the current folder (m_dir), not in its own folder, so the record reads
    // m_dir, "[-a]", "[two words]".
    EXPECT_EQ(readAll(record), m_dir + QStringLiteral("\n[-a]\n[two words]\n"));
    // CurrDir is set to the program's own folder, which is "my tools" here, unlike the working
    // folder above.
    EXPECT_EQ(qEnvironmentVariable("CurrDir"), m_dir + QStringLiteral("/my tools"));
}

TEST_F(RunCommandTest, RelativeProgramRunsFromTheCurrentFolder)
{
    const QString record = m_dir + QStringLiteral("/record.txt");
    writeRecorder(m_dir + QStringLiteral("/Tools/setup.sh"), record);
    // A relative program is found from the current folder, but CurrDir joins the given base with
    // the program's folder: "/mnt/image" + "/" + "Tools" gives "/mnt/image/Tools". The base does
    // not have to exist.
    ASSERT_TRUE(RunCommandInDirectory(QStringLiteral("Tools/setup.sh %1").arg(QStringLiteral("x")),
                                      QStringLiteral("/mnt/image"), true));
    EXPECT_EQ(readAll(record), m_dir + QStringLiteral("\n[x]\n"));
    EXPECT_EQ(qEnvironmentVariable("CurrDir"), QStringLiteral("/mnt/image/Tools"));
}

TEST_F(RunCommandTest, CommandSeesVariablesSetBeforeIt)
{
    const QString record = m_dir + QStringLiteral("/record.txt");
    const QString program = writeRecorder(m_dir + QStringLiteral("/r.sh"), record);
    // qputenv changes this process's environment, and the change stays for the rest of the test
    // run.
    qputenv("MountDir", "/mnt/w");
    // %MountDir% is expanded before the program starts, so "%MountDir%/x" reaches it as
    // "/mnt/w/x".
    ASSERT_TRUE(RunCommandInDirectory(program + QStringLiteral(" %MountDir%/x"), m_dir, true));
    EXPECT_EQ(readAll(record), m_dir + QStringLiteral("\n[/mnt/w/x]\n"));
}

TEST_F(RunCommandTest, NothingToStart)
{
    // An empty command fails but still sets CurrDir, in the same way as the "p" case in
    // SplitsLikeTheDesign.
    EXPECT_FALSE(RunCommandInDirectory(QString(), m_dir, true));
    EXPECT_EQ(qEnvironmentVariable("CurrDir"), m_dir + u'/') << "a program without a folder gives the base and a slash";
    EXPECT_FALSE(RunCommandInDirectory(QStringLiteral("   "), m_dir, true));
    // A program that cannot be started also reports false.
    EXPECT_FALSE(RunCommandInDirectory(QStringLiteral("./no-such-program -x"), m_dir, true));
}

// The state letter of a child of this process ('Z' for a zombie), or 0 when
// no such child exists any more.
char childState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks, so read after ')'.
    const QByteArray line = stat.readAll();
    // Skipping past the last ')' and its following blank lands on the state field. For "1234 (run
    // me) Z 999 ..." the fields are "Z", "999", and so on, with the parent pid second.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Once the process has been reaped or given another parent, it is no longer this process's
    // child and the function reports 0. The same holds if the pid is reused by an unrelated
    // process.
    if (fields.size() < 2 || fields[1].toInt() != ::getpid())
        return 0;
    return fields[0].isEmpty() ? 0 : fields[0][0];
}

TEST_F(RunCommandTest, ProgramStartedWithoutWaitingIsReaped)
{
    const QString pidFile = m_dir + QStringLiteral("/pid");
    QFile script(m_dir + QStringLiteral("/quick.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writing to ".part" and then renaming makes the pid file appear only when it is complete, so
    // the poll below never reads a partial number.
    script.write(QStringLiteral("#!/bin/sh\necho $$ > '%1.part' && mv '%1.part' '%1'\n").arg(pidFile).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // false starts the program without waiting for it, which is the path whose child must still be
    // collected.
    ASSERT_TRUE(RunCommandInDirectory(script.fileName(), m_dir, false));

    // The bound only keeps a broken build from hanging the test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QFileInfo::exists(pidFile) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // trimmed drops echo's newline. toInt gives 0 for unreadable text, which the assertion below
    // catches.
    const pid_t pid = readAll(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0) << "the program did not run";
    char state = childState(pid);
    // An ended but uncollected child stays in state 'Z'. Reaching 0 therefore shows that something
    // in this process waited for it.
    while (state != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = childState(pid);
    }
    EXPECT_EQ(state, 0) << "the ended program is still a child of this process in state " << state;
}

TEST_F(RunCommandTest, SplitsLikeTheDesign)
{
    struct Case {
        const char* command;
        const char* program;
        const char* parameters;
        const char* workDir;
    };
    // The cases cover a quoted program keeping its blanks, an absolute program whose folder is its
    // own, a relative folder joined to the base, no folder giving the base plus a slash, and an
    // unterminated quote taking the rest of the text as the program.
    const Case cases[] = {
        {"\"/opt/a b/x\" -y z", "/opt/a b/x", "-y z", "/opt/a b"},
        {"/usr/bin/env", "/usr/bin/env", "", "/usr/bin"},
        {"sub/dir/p q", "sub/dir/p", "q", "/base/sub/dir"},
        {"p", "p", "", "/base/"},
        {"\"unterminated", "unterminated", "", "/base/"},
    };
    for (const Case& c : cases) {
        const CommandParts parts = SplitCommand(QString::fromUtf8(c.command), QStringLiteral("/base"));
        EXPECT_EQ(parts.program.toStdString(), c.program) << c.command;
        EXPECT_EQ(parts.parameters.toStdString(), c.parameters) << c.command;
        EXPECT_EQ(parts.workingDirectory.toStdString(), c.workDir) << c.command;
    }
}

TEST(MountDirectory, MakesDistinctFreshFolders)
{
    // The base lies two levels below a fresh folder and does not exist yet, so the call must
    // create the missing parents.
    const QString base = MakeTestDir(QStringLiteral("mountbase")) + QStringLiteral("/deeper/base");
    QString a, b;
    ASSERT_TRUE(CreateUniqueMountDirectory(base, a));
    ASSERT_TRUE(CreateUniqueMountDirectory(base, b));
    EXPECT_NE(a, b);
    // Names are "Wim", one to four uppercase hex digits, then ".tmp".
    const QRegularExpression pattern(QStringLiteral("^Wim[0-9A-F]{1,4}\\.tmp$"));
    for (const QString& p : {a, b}) {
        EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
        EXPECT_TRUE(pattern.match(QFileInfo(p).fileName()).hasMatch()) << p.toStdString();
        EXPECT_TRUE(QDir(p).isEmpty());
    }
}

TEST(MountDirectory, GivesUpInAnUnwritableFolder)
{
    const QString base = MakeTestDir(QStringLiteral("readonly"));
    // Mode 0555 removes write permission, so nothing can be created inside the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0555), 0);
    // Root ignores mode bits, so this branch blocks creation a different way: a regular file
    // cannot hold a subfolder.
    if (::access(QFile::encodeName(base).constData(), W_OK) == 0) {
        // root writes anywhere; a file in the way of the base folder fails the same way.
        ::chmod(QFile::encodeName(base).constData(), 0755);
        QFile blocker(base + QStringLiteral("/file"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString out;
        EXPECT_FALSE(CreateUniqueMountDirectory(base + QStringLiteral("/file/sub"), out));
        return;
    }
    QString out;
    // Write permission is restored afterwards so the test folder can still be removed.
    EXPECT_FALSE(CreateUniqueMountDirectory(base, out));
    ::chmod(QFile::encodeName(base).constData(), 0755);
}

} // namespace
