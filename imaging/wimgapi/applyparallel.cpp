// SPDX-License-Identifier: GPL-3.0-or-later
#include "applyparallel.h"

#include "internal.h"
#include "progress.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace wimgapi {

namespace {

// f_type values as statfs reports them. A target on any of these three file systems gets no
// parallel workers.
constexpr long kFuseMagic = 0x65735546;
constexpr long kNtfsMagic = 0x5346544e;  // ntfs
constexpr long kNtfs3Magic = 0x7366746e; // ntfs3

// Lets unique_ptr release WIMStruct handles through wimlib_free.
struct WimFree {
    void operator()(WIMStruct* wim) const { wimlib_free(wim); }
};
using WimPtr = std::unique_ptr<WIMStruct, WimFree>;

// Only symlink and mount-point reparse tags count as links. Other reparse points do not.
bool isSymlinkReparse(const wimlib_dir_entry& e)
{
    return (e.attributes & WIMLIB_FILE_ATTRIBUTE_REPARSE_POINT) &&
           (e.reparse_tag == WIMLIB_REPARSE_TAG_SYMLINK || e.reparse_tag == WIMLIB_REPARSE_TAG_MOUNT_POINT);
}

// What the workers share: the first failure and the stop every worker obeys.
struct Shared {
    // Set by the first failure or by a declined progress report. Every worker's progress callback
    // answers abort once it is true.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    // The threads not yet finished, guarded by mutex. RunApplyWorkers waits on wake until this
    // reaches 0.
    size_t running = 0;
    int failure = 0; // wimlib error code, or -1 for a failure outside wimlib
    int cause = 0;   // its errno

    // The first failure is the one reported; the aborts it causes in the
    // other workers are not.
    void fail(int code, int err)
    {
        {
            std::lock_guard lock(mutex);
            if (failure == 0) {
                failure = code;
                cause = err;
            }
        }
        // Set outside the lock: it is atomic, and each later progress callback reads it.
        stop = true;
    }
};

// Holds references to RunApplyWorkers' locals. Every thread reads this same Job, which lives until
// all threads are joined.
struct Job {
    const std::string& wimPath;
    const std::vector<std::string>& partPaths;
    int image;
    const std::string& target;
    int extractFlags;
    Shared& shared;
};

// One per thread and held through unique_ptr, so the address wimlib gets as the progress context
// stays fixed.
struct Worker {
    const WorkerShare* share = nullptr;
    Shared* shared = nullptr;
    // Bytes this worker has extracted, written by its callback and summed by the reporting thread.
    // Relaxed order is used because only the count itself is read.
    std::atomic<uint64_t> done{0};
};

enum wimlib_progress_status onWorkerProgress(enum wimlib_progress_msg msg, union wimlib_progress_info* info,
                                             void* context) noexcept
{
    auto* worker = static_cast<Worker*>(context);
    // Only stream extraction carries a byte count, but every message answers abort once stop is
    // set.
    if (msg == WIMLIB_PROGRESS_MSG_EXTRACT_STREAMS)
        worker->done.store(info->extract.completed_bytes, std::memory_order_relaxed);
    return worker->shared->stop.load() ? WIMLIB_PROGRESS_STATUS_ABORT : WIMLIB_PROGRESS_STATUS_CONTINUE;
}

// errno is cleared before the call and read right after it, so cause is what wimlib left there, or
// 0. out takes the handle even when opening failed.
int openWim(const std::string& path, WimPtr& out, int& cause)
{
    WIMStruct* raw = nullptr;
    errno = 0;
    const int ret = wimlib_open_wim(path.c_str(), 0, &raw);
    cause = errno;
    out.reset(raw);
    return ret;
}

// One worker's extraction; a wimlib error code, with `cause` its errno.
int extractShare(Worker& worker, const Job& job, int& cause)
{
    // The parts go after the WIMStruct that reads from them.
    std::vector<WimPtr> parts;
    WimPtr wim;
    int ret = openWim(job.wimPath, wim, cause);
    if (ret != 0)
        return ret;
    std::vector<WIMStruct*> raw;
    for (const std::string& path : job.partPaths) {
        // The slot is added first so that each opened handle is owned at once, even if a later
        // open returns early.
        parts.emplace_back();
        ret = openWim(path, parts.back(), cause);
        if (ret != 0)
            return ret;
        raw.push_back(parts.back().get());
    }
    if (!raw.empty()) {
        errno = 0;
        ret = wimlib_reference_resources(wim.get(), raw.data(), static_cast<unsigned>(raw.size()), 0);
        cause = errno;
        if (ret != 0)
            return ret;
    }
    // A stop raised while this worker was still opening files skips the extraction and returns the
    // abort code.
    if (job.shared.stop)
        return WIMLIB_ERR_ABORTED_BY_PROGRESS;
    // The callback gets this worker, through which it reaches both the byte count and the shared
    // stop.
    wimlib_register_progress_function(wim.get(), &onWorkerProgress, &worker);
    // Only in this worker's copy of the image, which is never written.
    for (const std::string& path : worker.share->dropped) {
        // A failing deletion ends this worker with wimlib's code before any extraction.
        ret = wimlib_delete_path(wim.get(), job.image, path.c_str(), WIMLIB_DELETE_FLAG_RECURSIVE);
        if (ret != 0)
            return ret;
    }
    // These pointers point into the share's strings, which outlive the call.
    std::vector<const char*> paths;
    paths.reserve(worker.share->paths.size());
    for (const std::string& path : worker.share->paths)
        paths.push_back(path.c_str());
    errno = 0;
    ret = wimlib_extract_paths(wim.get(), job.image, job.target.c_str(), paths.data(), paths.size(),
                               job.extractFlags);
    cause = errno;
    return ret;
}

// Must not throw, because an exception leaving a std::thread function terminates the process.
void runWorker(Worker& worker, const Job& job) noexcept
{
    int cause = 0;
    int code = 0;
    try {
        code = extractShare(worker, job, cause);
    } catch (const std::bad_alloc&) {
        // Allocation failure maps to wimlib's out-of-memory code. Anything else maps to -1 with
        // EIO, the failure outside wimlib.
        code = WIMLIB_ERR_NOMEM;
        cause = ENOMEM;
    } catch (...) {
        code = -1;
        cause = EIO;
    }
    // Aborts caused by another worker's stop also reach fail, but only the first failure is kept.
    if (code != 0)
        job.shared.fail(code, cause);
    {
        // running drops under the mutex before the notify, so the waiting loop's predicate cannot
        // miss the last worker.
        std::lock_guard lock(job.shared.mutex);
        --job.shared.running;
    }
    job.shared.wake.notify_all();
}

// Stops and joins the workers on every way out, an exception included.
class Joiner {
public:
    Joiner(std::vector<std::thread>& threads, Shared& shared) : m_threads(threads), m_shared(shared) {}
    ~Joiner()
    {
        for (std::thread& t : m_threads) {
            if (t.joinable()) {
                // stop is raised only while an exception unwinds, so the workers abort early
                // instead of running to their end. On a normal return the threads were already
                // joined.
                if (std::uncaught_exceptions() > 0)
                    m_shared.stop = true;
                t.join();
            }
        }
    }
    Joiner(const Joiner&) = delete;
    Joiner& operator=(const Joiner&) = delete;

private:
    std::vector<std::thread>& m_threads;
    Shared& m_shared;
};

} // namespace

// Counts the CPUs this process may run on, so a restricted affinity mask gives fewer than the
// machine has. hardware_concurrency, at least 1, is the fallback.
unsigned UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// False when the target exists but is not a folder, when no ancestor's file system can be read, or
// when that file system is one of the three excluded types.
bool TargetTakesWorkers(const std::string& target)
{
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return false;
    // A target not made yet lies on the file system of its nearest folder.
    std::string probe = target;
    struct statfs fs{};
    // Example: for a missing "/mnt/new/sub", statfs tries "/mnt/new/sub", then "/mnt/new", then
    // "/mnt". A relative "out/dir" ends at "out" and then ".".
    while (::statfs(probe.c_str(), &fs) != 0) {
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos)
            probe = ".";
        else if (slash == 0)
            probe = "/";
        else
            probe.resize(slash);
        // The root or the current folder is the last try. If even that fails, the target gets no
        // workers.
        if (probe == "/" || probe == ".") {
            if (::statfs(probe.c_str(), &fs) != 0)
                return false;
            break;
        }
    }
    const long type = static_cast<long>(fs.f_type);
    return type != kFuseMagic && type != kNtfsMagic && type != kNtfs3Magic;
}

// Reads the chunk table of the solid resource at (part, offset) and caches it by that key, so each
// resource is read from disk at most once, failures included.
const ApplyEntryReader::Solid& ApplyEntryReader::solid(uint32_t part, uint64_t offset, uint64_t uncompressedSize)
{
    const auto key = std::make_pair(part, offset);
    const auto found = m_solids.find(key);
    if (found != m_solids.end())
        return found->second;
    // Inserted before anything is read, so every early return below still leaves an entry, filled
    // as far as the read got.
    Solid& info = m_solids[key];
    // A part with no known path (index out of range or empty string) cannot be read.
    if (part >= m_partPaths.size() || m_partPaths[part].empty())
        return info;
    const Fd fd(::open(m_partPaths[part].c_str(), O_RDONLY | O_CLOEXEC));
    // A solid resource starts with its uncompressed size (64 bits), its
    // chunk size and its compression format (32 bits each), then the stored
    // size of each chunk (32 bits each), all little-endian. pread64: a
    // 32-bit off_t would cut offsets past 2 GiB.
    auto read32 = [](const unsigned char* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    };
    unsigned char header[16];
    // A file that cannot be opened or a short header read leaves the entry without a chunk size.
    if (fd.fd < 0 || ::pread64(fd.fd, header, sizeof header, static_cast<off64_t>(offset)) !=
                            static_cast<ssize_t>(sizeof header))
        return info;
    const uint32_t chunkSize = read32(header + 8);
    // Anything but a power of two is not a chunk size wimlib reads.
    if (chunkSize == 0 || (chunkSize & (chunkSize - 1)) != 0)
        return info;
    info.chunkSize = chunkSize;
    // Example: 100000 bytes in 32768-byte chunks gives 4 chunks, so the table read next is 16
    // bytes, right after the header.
    const uint64_t chunks = (uncompressedSize + chunkSize - 1) / chunkSize;
    // More than 1048576 chunks is refused, which caps the table at 4 MiB. Zero chunks leaves
    // nothing to read.
    if (chunks == 0 || chunks > (1u << 20))
        return info;
    std::vector<unsigned char> table(static_cast<size_t>(chunks) * 4);
    if (::pread64(fd.fd, table.data(), table.size(), static_cast<off64_t>(offset + sizeof header)) !=
        static_cast<ssize_t>(table.size()))
        return info;
    info.stored.resize(static_cast<size_t>(chunks));
    for (size_t k = 0; k < info.stored.size(); ++k)
        info.stored[k] = read32(table.data() + 4 * k);
    return info;
}

// Each byte in a chunk stored smaller than its full size costs kDecompressWork, and every other
// byte costs 1. Without a chunk size or table, every byte counts as compressed.
uint64_t ApplyEntryReader::workInSolid(const Solid& info, uint64_t total, uint64_t offset, uint64_t size)
{
    const uint64_t cs = info.chunkSize;
    if (cs == 0 || info.stored.empty())
        return size * kDecompressWork;
    uint64_t work = 0;
    // Example: chunk size 4, offset 6 and size 5 cover chunk 1 (bytes 6 to 7, 2 bytes) and chunk 2
    // (bytes 8 to 10, 3 bytes); the loop stops at chunk 3, since 12 is not below 11.
    for (uint64_t k = offset / cs; k * cs < offset + size && k < info.stored.size(); ++k) {
        const uint64_t begin = std::max(offset, k * cs);
        const uint64_t end = std::min(offset + size, (k + 1) * cs);
        // The last chunk may be short: with total 10 and chunk size 4, chunk 2 holds 2 bytes, so a
        // stored size of 2 counts as uncompressed.
        const uint64_t chunkBytes = std::min(cs, total - k * cs);
        work += (end - begin) * (info.stored[static_cast<size_t>(k)] < chunkBytes ? kDecompressWork : 1);
    }
    return work;
}

// Returns false for a name containing '/' or '\\', which cannot be a single path component.
bool ApplyEntryReader::describe(const wimlib_dir_entry& entry, ApplyEntry& out)
{
    if (entry.filename && (std::strchr(entry.filename, '/') || std::strchr(entry.filename, '\\')))
        return false;
    const bool link = isSymlinkReparse(entry);
    // A folder that is also a link reparse point is treated as a link, not a folder.
    out.directory = (entry.attributes & WIMLIB_FILE_ATTRIBUTE_DIRECTORY) && !link;
    // 0 for a file with one link, so only files with several names share a group id.
    out.linkGroup = entry.num_links > 1 ? entry.hard_link_group_id : 0;
    out.atime = entry.last_access_time;
    out.mtime = entry.last_write_time;
    // Cleared first, so an entry that reads no data does not keep the place of the entry before
    // it.
    out.blob.reset();
    // The data extracting it reads: a link's target, a file's contents.
    // Folders, encrypted files and other reparse points read none here.
    const bool reads = link || !(entry.attributes & (WIMLIB_FILE_ATTRIBUTE_DIRECTORY |
                                                     WIMLIB_FILE_ATTRIBUTE_REPARSE_POINT |
                                                     WIMLIB_FILE_ATTRIBUTE_ENCRYPTED));
    const wimlib_resource_entry& r = entry.streams[0].resource;
    if (reads && r.uncompressed_size > 0) {
        BlobPlace place;
        place.part = r.part_number;
        place.size = r.uncompressed_size;
        // A packed blob sits inside a solid resource: resource is where that resource starts,
        // offset is the blob's place in its uncompressed data, and work is counted chunk by chunk.
        if (r.packed) {
            place.solid = true;
            place.resource = r.raw_resource_offset_in_wim;
            place.offset = r.offset;
            const uint64_t total = r.raw_resource_uncompressed_size;
            const Solid& info = solid(r.part_number, r.raw_resource_offset_in_wim, total);
            place.chunkSize = info.chunkSize;
            place.resourceSize = total;
            place.work = workInSolid(info, total, r.offset, r.uncompressed_size);
        } else {
            place.resource = r.offset;
            // Chunks that do not compress are stored as they are.
            const bool compressed =
                r.is_compressed && r.compressed_size < r.uncompressed_size - r.uncompressed_size / 16;
            place.work = r.uncompressed_size * (compressed ? kDecompressWork : 1);
        }
        out.blob = place;
    }
    return true;
}

// Starts one thread per share and reports the summed progress from this thread until all have
// ended. Returns the first failure's code (0 on success), with errno set to its cause.
int RunApplyWorkers(const WimFile& file, int image, const std::string& target, int extractFlags,
                    const std::vector<WorkerShare>& shares, ProgressBridge& bridge)
{
    Shared shared;
    const Job job{file.path, file.referencePaths, image, target, extractFlags, shared};
    std::vector<std::unique_ptr<Worker>> workers;
    uint64_t total = 0;
    for (const WorkerShare& share : shares) {
        workers.push_back(std::make_unique<Worker>());
        workers.back()->share = &share;
        workers.back()->shared = &shared;
        total += share.bytes;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    // Made before any thread starts, so an exception leaving this function still joins every
    // thread already started.
    Joiner joiner(threads, shared);
    // Set to the full count before any thread can decrement it.
    shared.running = workers.size();
    for (size_t i = 0; i < workers.size(); ++i) {
        try {
            threads.emplace_back(&runWorker, std::ref(*workers[i]), std::cref(job));
        } catch (const std::system_error& e) {
            // Example: with 4 shares and the third thread failing to start (i = 2), running drops
            // from 4 to 2, and the two started threads bring it to 0, so the loop below still
            // ends.
            shared.fail(-1, e.code().value() ? e.code().value() : EAGAIN);
            std::lock_guard lock(shared.mutex);
            shared.running -= workers.size() - i;
            break;
        }
    }
    // The callbacks hear the summed bytes from this thread only, as they
    // would from wimlib itself.
    for (;;) {
        uint64_t done = 0;
        for (const auto& worker : workers)
            done += std::min(worker->done.load(std::memory_order_relaxed), worker->share->bytes);
        // After a stop, no more reports are made. A declined report cancels every worker with the
        // abort code.
        if (!shared.stop && !bridge.reportBytes(done, total))
            shared.fail(WIMLIB_ERR_ABORTED_BY_PROGRESS, ECANCELED);
        std::unique_lock lock(shared.mutex);
        // Wakes at the last worker's notify, or every 50 ms to report again.
        if (shared.wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return shared.running == 0; }))
            break;
    }
    // Joined here, so Joiner later finds nothing joinable.
    for (std::thread& t : threads)
        t.join();
    // The final total-of-total report is made only after success, and declining it still turns the
    // result into an abort.
    if (shared.failure == 0 && !bridge.reportBytes(total, total))
        shared.fail(WIMLIB_ERR_ABORTED_BY_PROGRESS, ECANCELED);
    // Hands the first failure's errno to the caller, or 0 when nothing failed.
    errno = shared.cause;
    return shared.failure;
}

// Writing files into a folder updates its write time, so these times only last when they are set
// after the folder's contents.
void SetFolderTimes(const std::string& target, const std::vector<ApplyEntry>& entries)
{
    // Entry paths are appended to base directly. With target "/" the base is empty, so the root is
    // not doubled, and an empty path names the target itself.
    const std::string base = target == "/" ? std::string() : target;
    for (const ApplyEntry& e : entries) {
        if (!e.directory)
            continue;
        const struct timespec times[2] = {e.atime, e.mtime};
        const std::string path = e.path.empty() ? target : base + e.path;
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace wimgapi
