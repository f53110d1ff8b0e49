// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/launcher.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, passed unchanged to both posix_spawn calls, so the started
// program inherits the CurrDir that StartTarget sets just before it spawns.
extern char** environ;

// Scans left to right and pairs each '%' with the next '%': with HOME=/h, "%HOME%/x" gives "/h/x",
// and "50% off" keeps its lone '%' and everything after it.
std::string ExpandPercentVariables(const std::string& text, const EnvironmentLookup& lookup)
{
    std::string out;
    out.reserve(text.size());
    std::string::size_type i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        // The search starts after the opening sign, so "%%" gives an empty name.
        const std::string::size_type close = text.find('%', i + 1);
        // No closing sign: the rest of the text from the lone '%' is copied as written and the
        // scan ends.
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        // An empty name is never looked up, so "%%" stays "%%".
        const std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        if (value)
            out += *value;
        else
            out.append(text, i, close - i + 1);
        // Both signs are consumed even when the name is undefined, so the closing '%' cannot open
        // a new pair: "%X%Y%" with X undefined takes "%X%", copies 'Y' and keeps the final lone
        // '%', giving "%X%Y%" again.
        i = close + 1;
    }
    return out;
}

std::string BuildFolderFor(const std::string& machine)
{
    // Only the exact machine name "x86_64" picks x64; "i686", "aarch64" or an empty name from a
    // failed uname all give "x86".
    return machine == "x86_64" ? "x64" : "x86";
}

uint16_t ExpectedMachineFor(const std::string& buildFolder)
{
    // Any folder name other than "x64" expects the 32-bit machine number.
    return buildFolder == "x64" ? kMachineX64 : kMachineX86;
}

std::string FolderOf(const std::string& path)
{
    // "/usr/bin/kestrel" gives "/usr/bin", "/kestrel" gives "/", and "kestrel" gives "".
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string TargetPath(const std::string& launcherFolder, const std::string& buildFolder)
{
    std::string target = launcherFolder;
    // The slash is added only when missing, so "/" gives "/x64/Kestrel", while an empty folder
    // gives the relative "x64/Kestrel".
    if (!target.empty() && target.back() != '/')
        target += '/';
    return target + buildFolder + "/Kestrel";
}

TargetCheck CheckElfHeader(const std::string& bytes, uint16_t machine)
{
    // e_ident (16 bytes), e_type (2), e_machine (2).
    if (bytes.size() < 20 || bytes.compare(0, 4, "\x7f" "ELF") != 0)
        return TargetCheck::NotElf;
    // e_ident[4] is the class (1 for 32 bits, 2 for 64 bits) and e_ident[5] the data encoding (1
    // for little endian).
    const unsigned char elfClass = static_cast<unsigned char>(bytes[4]);
    const unsigned char elfData = static_cast<unsigned char>(bytes[5]);
    if (elfData != 1)  // both builds are little endian
        return TargetCheck::WrongMachine;
    // e_machine is read little endian: bytes 0x3E 0x00 give 62, kMachineX64.
    const uint16_t found = static_cast<uint16_t>(static_cast<unsigned char>(bytes[18]) |
                                                 (static_cast<unsigned char>(bytes[19]) << 8));
    // The class must match the machine too, so a file with the right e_machine but the other class
    // still fails.
    const unsigned char wantedClass = machine == kMachineX64 ? 2 : 1;
    if (found != machine || elfClass != wantedClass)
        return TargetCheck::WrongMachine;
    return TargetCheck::Passed;
}

TargetCheck CheckTargetFile(const std::string& path, uint16_t machine)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a folder or a
    // dangling link counts as Missing.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return TargetCheck::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return TargetCheck::Missing;
    // Up to 64 bytes, the size of a 64-bit ELF header, are read and the string is shrunk to what
    // was read, so a file shorter than 20 bytes reaches CheckElfHeader and comes back NotElf
    // rather than Missing.
    std::string header(64, '\0');
    in.read(header.data(), std::streamsize(header.size()));
    header.resize(std::string::size_type(in.gcount()));
    return CheckElfHeader(header, machine);
}

std::string MissingTargetText(const std::string& target)
{
    return "找不到 " + target + "\n" + "或与系统位宽32位、64位不对应。";
}

LaunchPlan PlanLaunch(const std::string& launcherFolder, const std::vector<std::string>& args,
                      const std::string& machine, const EnvironmentLookup& lookup)
{
    // The whole plan is worked out even when the check fails, so the caller still has the target
    // path for MissingTargetText; nothing is started here.
    LaunchPlan plan;
    const std::string buildFolder = BuildFolderFor(machine);
    plan.target = TargetPath(launcherFolder, buildFolder);
    plan.workingFolder = FolderOf(plan.target);
    // argv[0] is the target's full path, and each later parameter is expanded here with the
    // lookup.
    plan.argv.push_back(plan.target);
    for (const std::string& arg : args)
        plan.argv.push_back(ExpandPercentVariables(arg, lookup));
    plan.check = CheckTargetFile(plan.target, ExpectedMachineFor(buildFolder));
    return plan;
}

std::optional<std::string> ProcessEnvironment(const std::string& name)
{
    // getenv gives null only for an unset variable; one set to "" counts as defined and expands
    // %NAME% to nothing.
    const char* value = ::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string OwnFolder(const char* argv0)
{
    std::string self(PATH_MAX, '\0');
    // readlink does not terminate its result, and a result that fills the whole buffer may be cut
    // short, so only n below the buffer size is trusted; otherwise argv[0] is used.
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
    if (n > 0 && std::string::size_type(n) < self.size()) {
        self.resize(std::string::size_type(n));
        return FolderOf(self);
    }
    const std::string folder = FolderOf(argv0 ? argv0 : "");
    // A bare name such as "kestrel" has no folder part, and "." then stands for the current
    // folder.
    return folder.empty() ? std::string(".") : folder;
}

std::string SystemMachine()
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return {};
    return names.machine;
}

namespace {

// The pointers point into the strings' own buffers, so `argv` must outlive the result and stay
// unchanged; the final null ends the list as posix_spawn requires.
std::vector<char*> argvPointers(std::vector<std::string>& argv)
{
    std::vector<char*> ptrs;
    ptrs.reserve(argv.size() + 1);
    for (std::string& a : argv)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// The first executable file called `name` in a folder of PATH, or "".
std::string findOnPath(const std::string& name)
{
    const char* path = ::getenv("PATH");
    // Without PATH, /usr/bin and /bin are searched.
    std::string rest = path ? path : "/usr/bin:/bin";
    std::string::size_type start = 0;
    // Empty fields, from a leading, trailing or doubled ':', are skipped rather than meaning the
    // current folder; after the last field start passes the size and the loop ends.
    while (start <= rest.size()) {
        std::string::size_type end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string folder = rest.substr(start, end - start);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

int StartTarget(const LaunchPlan& plan)
{
    // The program keeps the caller's current folder: relative paths typed in
    // a terminal ("kestrel /Apply backup.wim,1 restored") mean the caller's
    // folder, not the program's. CurrDir names the program's folder.
    if (::setenv("CurrDir", plan.workingFolder.c_str(), 1) != 0)
        return errno;
    // A copy is made because argvPointers needs writable strings and the plan is const.
    std::vector<std::string> argv = plan.argv;
    std::vector<char*> ptrs = argvPointers(argv);
    pid_t pid = 0;
    // The started program is not waited for: the launcher ends at once and
    // the program is handed to the system's reaper.
    return ::posix_spawn(&pid, plan.target.c_str(), nullptr, nullptr, ptrs.data(), environ);
}

namespace {

bool isAscii(const std::string& text)
{
    // Reading unsigned bytes catches every byte of a UTF-8 multibyte sequence, since all of them
    // are 0x80 or above.
    for (const unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> MessageDialogCommand(const std::string& caption, const std::string& text)
{
    const char* x11 = ::getenv("DISPLAY");
    const char* wayland = ::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display; gxmessage and xmessage need X11, the
    // first three tools also serve Wayland alone.
    const bool onX11 = x11 && *x11;
    if (!onX11 && !(wayland && *wayland))
        return {};
    // Tools of the desktop's own toolkits take UTF-8 and size their window
    // to the text.
    if (std::string tool = findOnPath("zenity"); !tool.empty())
        return {tool, "--error", "--no-markup", "--title=" + caption, "--text=" + text};
    if (std::string tool = findOnPath("kdialog"); !tool.empty())
        return {tool, "--title", caption, "--error", text};
    if (std::string tool = findOnPath("yad"); !tool.empty())
        return {tool, "--image=dialog-error", "--button=OK:0", "--title=" + caption, "--text=" + text};
    // Under Wayland without DISPLAY, gxmessage is passed over even when it is installed.
    if (std::string tool = findOnPath("gxmessage"); !tool.empty() && onX11)
        return {tool, "-center", "-title", caption, text};
    // xmessage draws with the core fonts of the locale: UTF-8 turns into
    // strings of wrong characters, so it gets only plain ASCII.
    if (std::string tool = findOnPath("xmessage"); !tool.empty() && onX11 && isAscii(caption) && isAscii(text))
        return {tool, "-center", "-title", caption, text};
    // Nothing fits, and the caller shows no dialog.
    return {};
}

bool ShowMessageDialog(const std::string& caption, const std::string& text)
{
    std::vector<std::string> argv = MessageDialogCommand(caption, text);
    if (argv.empty())
        return false;
    std::vector<char*> ptrs = argvPointers(argv);
    pid_t pid = 0;
    // argv[0] is already a full path from findOnPath, so plain posix_spawn suffices without a PATH
    // search.
    if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, ptrs.data(), environ) != 0)
        return false;
    int status = 0;
    // The wait is retried when a signal interrupts it; the exit status, and so the button pressed,
    // is not looked at, so true means only that a tool was started.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
